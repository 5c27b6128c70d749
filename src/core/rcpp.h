// Rcpp, included once for the whole library. Its own headers cast between
// function types when they fetch Rcpp's shared routines (GCC warns), and
// name parameters that some of their templates never use (clang warns at
// each definition, used or not); both are Rcpp's business, so the warnings
// are silenced for its headers only.
#pragma once

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-parameter"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
#endif
#include <Rcpp.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
