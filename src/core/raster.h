// Rasters: the geometry of a column-major array, in five fixed ranks whose
// extents live in fixed arrays (no heap memory, loops unrolled per rank) and
// one dynamic rank (N = -1) for more axes or when asked for.
#pragma once

#include "core/extents.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kavra {

struct Block {
    uint64_t start;
    uint64_t length;
};

template <int N>
struct RasterAxes {
    using type = std::array<uint64_t, N>;
    static type sized(size_t) { return type{}; }
};

template <>
struct RasterAxes<-1> {
    using type = std::vector<uint64_t>;
    static type sized(size_t n) { return type(n, 0); }
};

template <int N>
class Raster {
    static_assert(N == -1 || (N >= 1 && N <= 5), "fixed ranks are 1 to 5");

public:
    using Axes = typename RasterAxes<N>::type;
    static constexpr bool isFixed = N > 0;

    Axes dim;
    Axes strides;
    uint64_t size = 1;
    uint64_t spatialSize = 1;
    uint64_t elementSize = 1;
    int32_t spatial = 0;

    Raster(const Extents& extents, int32_t spatialCount)
        : dim(RasterAxes<N>::sized(extents.size())), strides(RasterAxes<N>::sized(extents.size())) {
        if (N > 0 && extents.size() != size_t(N))
            throw std::runtime_error("Dimension vector is not of the right dimensionality");
        uint64_t stride = 1;
        for (size_t k = 0; k < extents.size(); ++k) {
            dim[k] = extents[k];
            strides[k] = stride;
            stride *= extents[k];
        }
        const int32_t n = rank();
        spatial = spatialCount >= 0 ? spatialCount : (n < 3 ? n : 3);
        if (spatial > n) throw std::runtime_error("Number of spatial dimensions is out of range");
        recount();
    }

    int32_t rank() const { return int32_t(dim.size()); }

    // The same elements visited in another axis order: axis k of the result
    // is axis order[k] of this raster, keeping its stride.
    Raster permute(const std::vector<int32_t>& order) const {
        if (order.size() != dim.size()) throw std::runtime_error("Permutation is not of the right length");
        Raster permuted = *this;
        std::vector<bool> used(dim.size(), false);
        for (size_t k = 0; k < order.size(); ++k) {
            const int32_t p = order[k];
            if (p < 0 || p >= rank() || used[p]) throw std::runtime_error("Permutation is not a valid ordering");
            used[p] = true;
            permuted.dim[k] = dim[p];
            permuted.strides[k] = strides[p];
        }
        permuted.recount();
        return permuted;
    }

    // Consecutive blocks of n locations covering [0, spatialSize).
    std::vector<Block> blocksOfSize(size_t n) const {
        static_assert(N == -1, "blocks are cut from the dynamic rank");
        std::vector<Block> blocks;
        if (spatialSize == 0 || n == 0) return blocks;
        blocks.reserve(size_t((spatialSize - 1) / n + 1));
        for (uint64_t start = 0; start < spatialSize; start += n) {
            blocks.push_back(Block{start, std::min<uint64_t>(n, spatialSize - start)});
            if (spatialSize - start <= n) break;
        }
        return blocks;
    }

private:
    void recount() {
        spatialSize = 1;
        elementSize = 1;
        for (int32_t k = 0; k < rank(); ++k) (k < spatial ? spatialSize : elementSize) *= dim[k];
        size = spatialSize * elementSize;
    }
};

} // namespace kavra
