// Functions behind the registered routines of the array model and geometry.
#pragma once

#include "core/rcpp.h"

#include <string>

// Declares free functions, outside the kavra namespace, that exchange data with R through Rcpp
// types. Where spatial is an argument it may be NULL, and in rasterInfo a true generic selects the
// dynamic-rank raster over a fixed-rank one.
Rcpp::List rasterInfo(Rcpp::RObject data, Rcpp::Nullable<Rcpp::IntegerVector> spatial, bool generic);
Rcpp::List parallelInfo();
std::string dataAddress(Rcpp::RObject data);
// A fractional item count is truncated, so 10.7 counts as 10; the result is a double vector of
// length one.
SEXP chunkPartition(double nItems, int threads);
SEXP viewGather(Rcpp::RObject data, Rcpp::IntegerVector dim, SEXP layout);
// Results are one-based storage positions: storage offset 0 is returned as 1.
Rcpp::NumericVector viewIndices(Rcpp::NumericVector indices, Rcpp::IntegerVector dim, SEXP layout);
SEXP flattenIndices(Rcpp::RObject data, Rcpp::IntegerMatrix coordinates, Rcpp::Nullable<Rcpp::IntegerVector> spatial,
                    bool generic);
SEXP expandIndices(Rcpp::RObject data, Rcpp::NumericVector indices, Rcpp::Nullable<Rcpp::IntegerVector> spatial,
                   bool generic);
SEXP lineSums(Rcpp::RObject data, int dimension, Rcpp::Nullable<Rcpp::IntegerVector> spatial, bool generic);
SEXP blockPartition(Rcpp::RObject data, Rcpp::Nullable<Rcpp::IntegerVector> spatial, double blockSize, int nBlocks);
SEXP permuteView(Rcpp::RObject data, Rcpp::IntegerVector permutation, Rcpp::Nullable<Rcpp::IntegerVector> spatial,
                 bool generic, int threads);
Rcpp::NumericMatrix pointsToVoxel(Rcpp::NumericMatrix points, Rcpp::NumericMatrix transform,
                                  Rcpp::NumericVector voxelSize, std::string pointType);
Rcpp::NumericMatrix pointsFromVoxel(Rcpp::NumericMatrix points, Rcpp::NumericMatrix transform,
                                    Rcpp::NumericVector voxelSize, std::string pointType);
// The bound affects probabilistic rounding only, and axes it does not cover are unbounded. With a
// bound of 10, 9.4 becomes 9, since 10 would reach the bound.
Rcpp::NumericMatrix roundPoints(Rcpp::NumericMatrix points, std::string rounding,
                                Rcpp::Nullable<Rcpp::NumericVector> bound);
Rcpp::NumericVector strideIteratorRead(Rcpp::NumericVector data, int step);
double strideIteratorAccumulate(Rcpp::NumericVector data, int step);
// Works on a copy and leaves the skipped elements in place: with step 2, 1 2 3 4 5 becomes 5 2 3 4
// 1.
Rcpp::NumericVector strideIteratorReverse(Rcpp::NumericVector data, int step);
Rcpp::NumericVector strideIteratorSort(Rcpp::NumericVector data, int step);
