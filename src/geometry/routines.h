// Functions behind the registered routines of the array model and geometry.
#pragma once

#include "core/rcpp.h"

#include <string>

Rcpp::List rasterInfo(Rcpp::RObject data, Rcpp::Nullable<Rcpp::IntegerVector> spatial, bool generic);
Rcpp::List parallelInfo();
std::string dataAddress(Rcpp::RObject data);
SEXP chunkPartition(double nItems, int threads);
SEXP viewGather(Rcpp::RObject data, Rcpp::IntegerVector dim, SEXP layout);
Rcpp::NumericVector viewIndices(Rcpp::NumericVector indices, Rcpp::IntegerVector dim, SEXP layout);
