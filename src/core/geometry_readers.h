// Reading the geometry of a dense R object: its extents and spatial count.
#pragma once

#include "core/extents.h"

#include "core/rcpp.h"

#include <cstdint>

namespace kavra {

struct RasterSpec {
    Extents dim;
    int32_t spatial;
};

// The "dim" attribute, or the object's length as its only extent.
Extents dimsOf(const Rcpp::RObject& x);

// The spatial count: the argument when given, else the length of the
// "dims" attribute of the "geometry" attribute, else min(nDims, 3).
int32_t spatialOf(const Rcpp::RObject& x, SEXP spatial, int32_t nDims);

// Refuses an object whose length is not n, the element count of the
// extents it is given with.
void requireElementCount(SEXP x, uint64_t n);

// The extents of a dense array: dimsOf(x), refused unless their element
// count is the length of x.
Extents denseDimsOf(const Rcpp::RObject& x);

// Both, after checking that the extents match the object's length.
RasterSpec specOf(const Rcpp::RObject& x, SEXP spatial);

} // namespace kavra
