/*
 * Reads array extents and the spatial count from R objects. In specOf the extents come first,
 * since their product must match the object's length and their number bounds the spatial count.
 */
#include "core/geometry_readers.h"

#include <algorithm>

namespace kavra {

Extents dimsOf(const Rcpp::RObject& x) {
    SEXP dimAttribute = Rf_getAttrib(x, R_DimSymbol);
    if (Rf_isNull(dimAttribute)) return Extents{uint64_t(Rf_xlength(x))};
    return extentsFrom(Rcpp::IntegerVector(dimAttribute));
}

int32_t spatialOf(const Rcpp::RObject& x, SEXP spatial, int32_t nDims) {
    int32_t count = NA_INTEGER;
    if (Rf_isNull(spatial)) {
        SEXP geometry = Rf_getAttrib(x, Rf_install("geometry"));
        if (!Rf_isNull(geometry)) {
            SEXP dims = Rf_getAttrib(geometry, Rf_install("dims"));
            // Clamped before narrowing, so that a huge length cannot wrap to a small or negative
            // count.
            if (!Rf_isNull(dims)) count = int32_t(std::min<R_xlen_t>(Rf_xlength(dims), INT32_MAX));
        }
    } else {
        Rcpp::IntegerVector given(spatial);
        if (given.size() != 1) Rcpp::stop("Number of spatial dimensions must be a single value");
        count = given[0];
    }
    // A given NA or negative count falls back here too: 2 axes give 2, 4 axes give 3.
    if (count == NA_INTEGER || count < 0) count = std::min(nDims, int32_t(3));
    if (count > nDims) Rcpp::stop("Number of spatial dimensions (%d) exceeds the dimensionality (%d)", count, nDims);
    return count;
}

void requireElementCount(SEXP x, uint64_t n) {
    const uint64_t length = uint64_t(Rf_xlength(x));
    if (n != length) Rcpp::stop("Dimensions imply %d elements, but the object has %d", n, length);
}

Extents denseDimsOf(const Rcpp::RObject& x) {
    Extents dim = dimsOf(x);
    // With a zero extent the product is 0, so 0 x 5 fits only an empty object.
    requireElementCount(x, elementCount(dim));
    return dim;
}

RasterSpec specOf(const Rcpp::RObject& x, SEXP spatial) {
    Extents dim = denseDimsOf(x);
    const int32_t spatialCount = spatialOf(x, spatial, int32_t(dim.size()));
    // The move empties dim, so its size is read above.
    return RasterSpec{std::move(dim), spatialCount};
}

} // namespace kavra
