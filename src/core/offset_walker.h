// The odometer every subsystem walks an index space with: column-major
// positions (first axis fastest) and a signed strided offset kept up to date.
#pragma once

#include "core/extents.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kavra {

struct OffsetWalker {
    Extents dim;
    Extents index;
    Strides strides;
    int64_t offset = 0;
    uint64_t position = 0;
    uint64_t total = 1;

    OffsetWalker(Extents extents, Strides axisStrides)
        : dim(std::move(extents)), index(dim.size(), 0), strides(std::move(axisStrides)) {
        for (uint64_t extent : dim) total *= extent;
    }

    void seek(uint64_t target) {
        position = target;
        offset = 0;
        for (size_t i = 0; i < dim.size(); ++i) {
            if (dim[i] == 0) {
                index[i] = 0;
                continue;
            }
            index[i] = target % dim[i];
            offset += int64_t(index[i]) * strides[i];
            target /= dim[i];
        }
    }

    void advance() {
        ++position;
        // Past the end only the position moves: index and offset keep the
        // last position of the walk.
        if (position >= total) return;
        carryFrom(0);
    }

    // Visits the positions from the current one up to `end` (at most `total`)
    // as runs along the first axis: fn(offset, stride, length) with the
    // offset of the run's first position. Leaves the walker as `length`
    // calls of advance() would.
    template <typename Fn>
    void forRuns(uint64_t end, Fn&& fn) {
        end = std::min(end, total);
        if (dim.empty()) {
            if (position < end) {
                fn(offset, int64_t(0), uint64_t(1));
                ++position;
            }
            return;
        }
        const int64_t stride = strides[0];
        while (position < end) {
            const uint64_t length = std::min(end - position, dim[0] - index[0]);
            fn(offset, stride, length);
            if (position + length >= total) {
                // The walk ends inside this run: stay on its last position.
                index[0] += length - 1;
                offset += int64_t(length - 1) * stride;
                position += length;
                return;
            }
            position += length;
            index[0] += length;
            offset += int64_t(length) * stride;
            if (index[0] == dim[0]) {
                index[0] = 0;
                offset -= int64_t(dim[0]) * stride;
                carryFrom(1);
            }
        }
    }

private:
    void carryFrom(size_t axis) {
        for (size_t i = axis; i < dim.size(); ++i) {
            offset += strides[i];
            if (++index[i] < dim[i]) return;
            index[i] = 0;
            offset -= int64_t(dim[i]) * strides[i];
        }
    }
};

// The same walk over fewer axes: neighbouring axes whose strides continue
// one another (stride[i + 1] == stride[i] * dim[i]) are merged, and axes of
// extent 1 dropped. Offsets visited and their order are unchanged, but runs
// along the first axis get as long as the layout allows.
inline OffsetWalker coalescedWalker(const Extents& dim, const Strides& strides) {
    Extents mergedDim;
    Strides mergedStrides;
    for (size_t i = 0; i < dim.size(); ++i) {
        if (dim[i] == 0) return OffsetWalker(dim, strides);
        if (dim[i] == 1) continue;
        if (!mergedDim.empty() && mergedStrides.back() * int64_t(mergedDim.back()) == strides[i]) {
            mergedDim.back() *= dim[i];
            continue;
        }
        mergedDim.push_back(dim[i]);
        mergedStrides.push_back(strides[i]);
    }
    return OffsetWalker(std::move(mergedDim), std::move(mergedStrides));
}

} // namespace kavra
