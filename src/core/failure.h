// Failures raised by the library's own checks.
//
// Every check throws; the entry layer turns what escapes into an R error once
// every destructor below it has run. Nothing here calls R's error functions
// directly, since a longjmp would skip those destructors.
#pragma once

#include "core/rcpp.h"

#include <stdexcept>
#include <string>

namespace kavra {

// The message every routine gives for data outside the four dense R types.
[[noreturn]] inline void failUnsupportedMode(SEXP data) {
    Rcpp::stop("Unsupported storage mode '%s': kavra handles logical, integer, double and complex data",
               Rf_type2char(TYPEOF(data)));
}

// A state that the library's own checks rule out, such as a code outside
// its set: thrown as std::logic_error, which reaches R as an error with this
// message, rather than running the code of some other case. R's thread only.
[[noreturn]] inline void failInternal(const std::string& what) { throw std::logic_error("Internal error: " + what); }

} // namespace kavra
