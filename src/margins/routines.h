// Functions behind the registered routines of the margin operations.
#pragma once

#include "core/rcpp.h"

#include <string>

Rcpp::NumericVector reduceOverMargin(Rcpp::RObject data, Rcpp::IntegerVector margin, std::string reduction, bool naRm,
                                     int threads);
Rcpp::NumericVector reduceOverMarginPacked(Rcpp::RawVector data, std::string type, Rcpp::IntegerVector dim,
                                           Rcpp::IntegerVector margin, std::string reduction, double slope,
                                           double intercept, bool naRm, int threads, SEXP layout);
Rcpp::NumericVector reduceOverMarginSparse(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim,
                                           int spatial, Rcpp::IntegerVector margin, std::string reduction, bool naRm,
                                           int threads, SEXP layout);
