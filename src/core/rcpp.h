// Rcpp, included once for the whole library. Its own headers cast between
// function types when they fetch Rcpp's shared routines; those casts are
// Rcpp's business, so the warning is silenced for its headers only.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
#endif
#include <Rcpp.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
