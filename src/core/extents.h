// Extents of an array: one unsigned 64-bit count per axis, first axis fastest.
#pragma once

#include "core/rcpp.h"

#include <cstdint>
#include <vector>

namespace kavra {

using Extents = std::vector<uint64_t>;
using Strides = std::vector<int64_t>;

// Element offsets and counts stay below this bound, so that every signed
// offset of a view fits and no product of extents wraps.
constexpr uint64_t kMaxElements = uint64_t(1) << 62;

// The product of the extents (1 for none). Refuses extents whose product
// cannot be addressed; with an extent of 0 the product is 0 whatever the
// other extents are.
inline uint64_t elementCount(const Extents& dim) {
    uint64_t product = 1;
    bool tooLarge = false;
    for (uint64_t extent : dim) {
        if (extent == 0) return 0;
        if (tooLarge || __builtin_mul_overflow(product, extent, &product) || product > kMaxElements) tooLarge = true;
    }
    if (tooLarge) Rcpp::stop("Dimensions imply more elements than can be addressed");
    return product;
}

// Counts and indices that cross the R boundary as doubles are truncated
// toward zero; these tell which doubles have a count as their truncation.
constexpr double kTwoTo64 = 18446744073709551616.0;

// Not NaN, at least 0 and below 2^64.
inline bool isCountValue(double x) { return x >= 0 && x < kTwoTo64; }

// Not NaN, above -1 and below 2^64 (fractions above -1 truncate to 0).
inline bool truncatesToCount(double x) { return x > -1.0 && x < kTwoTo64; }

// Extents from an R integer vector, refusing NA and negative entries.
inline Extents extentsFrom(const Rcpp::IntegerVector& dim) {
    Extents extents;
    extents.reserve(dim.size());
    for (int entry : dim) {
        if (entry == NA_INTEGER || entry < 0) Rcpp::stop("Dimensions must not be missing or negative");
        extents.push_back(uint64_t(entry));
    }
    return extents;
}

} // namespace kavra
