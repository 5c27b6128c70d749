// Functions behind the registered routines of the stored-image codec.
#pragma once

#include "core/rcpp.h"

#include <string>

// A width below 2 gives a plain copy, and bytes after the last whole group keep their order: 7
// bytes at width 4 have four reversed and three unchanged.
Rcpp::RawVector swapBytes(Rcpp::RawVector data, int width);
SEXP decodeImage(Rcpp::Function reader, Rcpp::Function skipper, std::string type, bool swap, double slope,
                 double intercept, Rcpp::IntegerVector dim, SEXP layout, int spatial, std::string mode, SEXP volumes,
                 SEXP mask, bool msbFirst);
Rcpp::RawVector encodeImage(Rcpp::RObject data, std::string type, bool swap, double slope, double intercept,
                            Rcpp::IntegerVector dim, SEXP layout, bool msbFirst);
