// Functions behind the registered routines of the margin operations.
#pragma once

#include "core/rcpp.h"

#include <string>

// Takes no extents, so they have to come from `data` itself; the packed and sparse forms below
// receive a raw vector and take `dim` separately.
Rcpp::NumericVector reduceOverMargin(Rcpp::RObject data, Rcpp::IntegerVector margin, std::string reduction, bool naRm,
                                     int threads);
Rcpp::NumericVector reduceOverMarginPacked(Rcpp::RawVector data, std::string type, Rcpp::IntegerVector dim,
                                           Rcpp::IntegerVector margin, std::string reduction, double slope,
                                           double intercept, bool naRm, int threads, SEXP layout);
// In the mask layout of storage/mask_bits.h, location 10 is bit 2 of byte 1.
Rcpp::NumericVector reduceOverMarginSparse(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim,
                                           int spatial, Rcpp::IntegerVector margin, std::string reduction, bool naRm,
                                           int threads, SEXP layout);

// Unlike the reductions, this takes no thread count: `fun` is an R function, and R code may run
// only on R's own thread. `begin` and `end` are doubles, which hold whole numbers exactly up to
// 2^53, far past the int range. `dimnames` and `progress` may be NULL.
Rcpp::List applyOverMargin(Rcpp::RObject data, Rcpp::IntegerVector margin, Rcpp::Function fun,
                           Rcpp::Nullable<Rcpp::List> dimnames, bool simplify, double begin, double end,
                           Rcpp::Nullable<Rcpp::Function> progress, double interval);
Rcpp::List applyOverMarginPacked(Rcpp::RawVector data, std::string type, Rcpp::IntegerVector dim,
                                 Rcpp::IntegerVector margin, Rcpp::Function fun, double slope, double intercept,
                                 Rcpp::Nullable<Rcpp::List> dimnames, bool simplify, double begin, double end,
                                 Rcpp::Nullable<Rcpp::Function> progress, double interval, SEXP layout);
// Combines the sparse arguments of reduceOverMarginSparse with the calling arguments of
// applyOverMargin; declaration and definition must keep the same parameter order.
Rcpp::List applyOverMarginSparse(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim, int spatial,
                                 Rcpp::IntegerVector margin, Rcpp::Function fun, Rcpp::Nullable<Rcpp::List> dimnames,
                                 bool simplify, double begin, double end, Rcpp::Nullable<Rcpp::Function> progress,
                                 double interval, SEXP layout);
