// Checks of the arguments that the storage routines read lengths from.
//
// Counts arrive from R as doubles and are truncated; whatever a routine
// reads by them is checked against the vector it reads, so that no argument
// can make a routine read or write outside a vector.
#pragma once

#include "core/array_model.h"
#include "storage/formats.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace kavra {

// A count given as a double (`what` names it in the message): truncated
// toward zero; NaN, negative and infinite values, and values of 2^64 and
// more, are no count.
inline uint64_t countArgument(double x, const char* what) {
    if (!isCountValue(x)) Rcpp::stop("%s must be a non-negative count", what);
    return uint64_t(x);
}

// The raw vector of a packed image must hold its n elements of the type
// (`name` as the caller gave it); compared by division, so that no byte
// count wraps.
inline void requirePackedLength(const Rcpp::RawVector& data, NarrowType type, uint64_t n, const std::string& name) {
    const uint64_t width = uint64_t(narrowWidth(type));
    if (n > uint64_t(data.size()) / width) Rcpp::stop("Packed data is too short for %d values of type %s", n, name);
}

// The element count of a packed image given as `size`, refused when the
// raw vector holds fewer elements of the type.
inline uint64_t packedCount(const Rcpp::RawVector& data, NarrowType type, const std::string& name, double size) {
    const uint64_t n = countArgument(size, "Size");
    requirePackedLength(data, type, n, name);
    return n;
}

// Sparse values must hold elementSize values for each present location
// (compared by division, so that no product wraps).
inline void requireSparseValues(SEXP values, uint64_t setCount, uint64_t elementSize) {
    const uint64_t length = uint64_t(Rf_xlength(values));
    if (elementSize != 0 && setCount > length / elementSize)
        Rcpp::stop("The mask has %d present locations of %d values each, but only %d values are given", setCount,
                   elementSize, length);
}

// The extents and spatial count of a sparse image given as separate
// arguments: extents as extentsFrom reads them, and a spatial count between
// 0 and the number of axes, so that the locations and volumes cover exactly
// the image.
inline Extents sparseExtents(const Rcpp::IntegerVector& dim, int spatial) {
    Extents extents = extentsFrom(dim);
    spatialCountArgument(spatial, extents.size());
    return extents;
}

} // namespace kavra
