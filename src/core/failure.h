// Failures raised by the library's own checks.
//
// Every check throws; the entry layer turns what escapes into an R error once
// every destructor below it has run. Nothing here calls R's error functions
// directly, since a longjmp would skip those destructors.
#pragma once

#include "core/rcpp.h"

namespace kavra {

// The message every routine gives for data outside the four dense R types.
[[noreturn]] inline void failUnsupportedMode(SEXP data) {
    Rcpp::stop("Unsupported storage mode '%s': kavra handles logical, integer, double and complex data",
               Rf_type2char(TYPEOF(data)));
}

} // namespace kavra
