// Checks of the arguments that several subsystems read the same way: the
// spatial count given as one integer, and 1-based index vectors.
#pragma once

#include "core/rcpp.h"

#include <cstdint>

namespace kavra {

// A spatial count passed as a single integer (not read from the object, as
// the decoder and the sparse routines take it): between 0 and nDims. NA is
// below 0.
inline int32_t spatialCountArgument(int spatial, size_t nDims) {
    if (spatial < 0 || uint64_t(spatial) > uint64_t(nDims))
        Rcpp::stop("The number of spatial dimensions is out of range");
    return int32_t(spatial);
}

// Entry j of a 1-based index vector into n elements, truncated toward zero
// and made 0-based; NA, NaN and entries below 1 or above n are refused,
// naming the entry's position. The entry is compared also as a whole
// number: above 2^53 the count n need not be a double, and rounded up it
// would let an index past the end through.
inline uint64_t indexArgument(double x, uint64_t n, uint64_t j) {
    if (!(x >= 1 && x <= double(n)) || uint64_t(x) > n) Rcpp::stop("Index %d is out of range", j + 1);
    return uint64_t(x) - 1;
}

} // namespace kavra
