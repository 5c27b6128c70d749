// The dense and volume readers: stored elements decoded straight into an R
// vector in view order, chunk by chunk as the reader delivers them.
//
// Elements arrive in storage order. A walker over the storage extents with
// the view strides of the storage axes gives, for each element, its view
// index; axes that continue one another are merged, so that an image stored
// in view order is decoded in one run per chunk.
#pragma once

#include "codec/input.h"
#include "codec/stored_type.h"
#include "codec/volumes.h"
#include "core/array_model.h"

#include <algorithm>
#include <cstdint>

namespace kavra {

// a * b for the length of a result, refused when it cannot be counted.
inline uint64_t resultLength(uint64_t a, uint64_t b) {
    uint64_t product;
    if (__builtin_mul_overflow(a, b, &product))
        Rcpp::stop("The requested volumes hold more elements than an R vector can");
    return product;
}

// Decodes `count` consecutive stored elements from `bytes`, the first at
// the walker's position, storing each at target[walker offset]; leaves the
// walker after the last. Returns whether the rule refused an element.
template <class Rule>
bool decodeRange(const uint8_t* bytes, uint64_t count, OffsetWalker& walker, typename Rule::Out* target, double slope,
                 double intercept) {
    using Out = typename Rule::Out;
    constexpr uint64_t width = Rule::width;
    bool refused = false;
    walker.forRuns(walker.position + count, [&](int64_t offset, int64_t stride, uint64_t length) {
        Out* __restrict out = target + offset;
        const uint8_t* __restrict in = bytes;
        bool bad = false;
        if (stride == 1) {
#pragma omp simd reduction(| : bad)
            for (uint64_t k = 0; k < length; ++k) out[k] = Rule::decode(in + k * width, slope, intercept, bad);
        } else {
            for (uint64_t k = 0; k < length; ++k)
                out[int64_t(k) * stride] = Rule::decode(in + k * width, slope, intercept, bad);
        }
        refused |= bad;
        bytes += length * width;
    });
    return refused;
}

// Decodes `count` consecutive stored elements from `bytes`, the first at
// the walker's position, storing each at target[walker offset]; leaves the
// walker at the position after the last. An element the rule refuses fails
// the call once the chunk is decoded, before the reader is asked for more.
// The decoder runs on R's thread: it has no thread count of its own.
template <class Rule>
void decodeElements(const uint8_t* bytes, uint64_t count, OffsetWalker& walker, typename Rule::Out* target,
                    const ValueConverter& converter) {
    const bool refused = decodeRange<Rule>(bytes, count, walker, target, converter.slope, converter.intercept);
    if constexpr (Rule::mayRefuse) {
        if (refused) Rule::refuse();
    } else {
        (void)refused;
    }
}

// Reads `count` elements in calls of at most kChunkBytes and decodes them
// into target (already offset by the map's viewBase). Each chunk is held
// only while it is decoded.
template <class Rule>
void readElements(InputCallbacks& callbacks, const ValueConverter& converter, uint64_t count, OffsetWalker& walker,
                  typename Rule::Out* target) {
    constexpr uint64_t perCall = kChunkBytes / Rule::width;
    for (uint64_t done = 0; done < count;) {
        const uint64_t c = std::min(count - done, perCall);
        {
            Rcpp::RawVector chunk = readExact(callbacks, c * Rule::width);
            decodeElements<Rule>(RAW(chunk), c, walker, target, converter);
        }
        done += c;
    }
}

// The whole image, in view order.
template <class Rule>
SEXP readDense(InputCallbacks& callbacks, const ValueConverter& converter, const ViewMap& fullMap) {
    const uint64_t n = fullMap.size();
    Rcpp::Vector<Rule::rtype> result = uninitializedVector<Rule::rtype>(n);
    if (n == 0) return result;
    OffsetWalker walker = coalescedWalker(fullMap.storageDim, fullMap.storageToView);
    readElements<Rule>(callbacks, converter, n, walker, writableData<typename Rule::Out>(result) + fullMap.viewBase);
    return result;
}

// The requested volumes, slot i holding the volume of request i in the view
// order of the spatial axes. Volumes are visited in ascending order, the
// gap before each passed with one skip; a volume asked for several times is
// read once and copied.
template <class Rule>
SEXP readVolumes(InputCallbacks& callbacks, const ValueConverter& converter, const ViewMap& volumeMap,
                 const VolumeGroups& selection) {
    const uint64_t m = volumeMap.size();
    Rcpp::Vector<Rule::rtype> result = uninitializedVector<Rule::rtype>(resultLength(m, selection.requestCount));
    if (m == 0) return result;
    using Out = typename Rule::Out;
    Out* data = writableData<Out>(result);
    uint64_t next = 0;
    for (const VolumeGroup& group : selection.groups) {
        // The caller has checked every volume against the volume count and
        // the stored size of the image, so the gap cannot overflow.
        const uint64_t gap = (group.volume - next) * m * Rule::width;
        if (gap != 0) skipBytes(callbacks, gap);
        Out* slot = data + group.positions[0] * m;
        OffsetWalker walker = coalescedWalker(volumeMap.storageDim, volumeMap.storageToView);
        readElements<Rule>(callbacks, converter, m, walker, slot + volumeMap.viewBase);
        for (size_t p = 1; p < group.positions.size(); ++p) std::copy(slot, slot + m, data + group.positions[p] * m);
        next = group.volume + 1;
    }
    return result;
}

} // namespace kavra
