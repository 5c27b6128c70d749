// The decoder's steps below decodeImage: the extents reader and the
// dispatcher that picks the reader for a stored type, scaling and route.
#pragma once

#include "codec/input.h"
#include "codec/stored_type.h"
#include "core/array_model.h"

#include <string>

namespace kavra {

// Extents of a stored image; the same rule and message as every other
// reader of extents.
inline Extents dimsFromInteger(const Rcpp::IntegerVector& dim) { return extentsFrom(dim); }

// Reads an image of any stored type but "bit" (not kept packed): the
// sparse route for mode "sparse", else the whole image when `volumes` is
// NULL, else the requested volumes. Every argument has been checked.
SEXP decodeData(StoredType code, bool swap, double slope, double intercept, const std::string& mode,
                InputCallbacks& callbacks, const ViewMap& fullMap, const ViewMap& volumeMap,
                const Rcpp::NumericVector& volumeNumbers, SEXP volumes, SEXP mask);

} // namespace kavra
