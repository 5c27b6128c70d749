// Extents of an array: one unsigned 64-bit count per axis, first axis fastest.
#pragma once

#include "core/rcpp.h"

#include <cstdint>
#include <vector>

namespace kavra {

using Extents = std::vector<uint64_t>;
using Strides = std::vector<int64_t>;

// The bound of every product of extents. Strides, base offsets and the
// sizes of any subset of the axes (locations, volumes, cells, slices) are
// all products of extents, so none of them exceeds it; their negations and
// the sum or difference of any two stay inside signed 64-bit offsets, and a
// count of two values per cell still fits 64 bits.
constexpr uint64_t kMaxElements = uint64_t(1) << 62;

// The product of the extents (1 for none), 0 when one of them is 0.
//
// The one rule for extents: the product of the non-zero extents must not
// exceed kMaxElements, else "Dimensions imply more elements than can be
// addressed". An extent of 0 leaves no element to visit, but the strides
// and partial products of the other extents are formed all the same, so an
// empty image is held to the rule like a full one.
inline uint64_t elementCount(const Extents& dim) {
    uint64_t product = 1;
    bool empty = false;
    for (uint64_t extent : dim) {
        if (extent == 0) {
            empty = true;
            continue;
        }
        if (__builtin_mul_overflow(product, extent, &product) || product > kMaxElements)
            Rcpp::stop("Dimensions imply more elements than can be addressed");
    }
    return empty ? 0 : product;
}

// Counts and indices that cross the R boundary as doubles are truncated
// toward zero; these tell which doubles have a count as their truncation.
constexpr double kTwoTo64 = 18446744073709551616.0;

// Not NaN, at least 0 and below 2^64.
inline bool isCountValue(double x) { return x >= 0 && x < kTwoTo64; }

// Not NaN, above -1 and below 2^64 (fractions above -1 truncate to 0).
inline bool truncatesToCount(double x) { return x > -1.0 && x < kTwoTo64; }

// Extents from an R integer vector, refusing NA and negative entries and
// then, by elementCount, extents that break the rule above. Every extent a
// routine takes from R (an argument or a "dim" attribute) is read here.
inline Extents extentsFrom(const Rcpp::IntegerVector& dim) {
    Extents extents;
    extents.reserve(dim.size());
    for (int entry : dim) {
        if (entry == NA_INTEGER || entry < 0) Rcpp::stop("Dimensions must not be missing or negative");
        extents.push_back(uint64_t(entry));
    }
    elementCount(extents);
    return extents;
}

} // namespace kavra
