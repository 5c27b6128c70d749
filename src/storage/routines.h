// Functions behind the registered routines of packed values, location masks
// and sparse images.
#pragma once

#include "core/rcpp.h"

#include <string>

// Packing and calibration.
Rcpp::List valueRange(Rcpp::RObject data);
Rcpp::List calibrateStorage(std::string type, double low, double high, bool keepIdentity);
Rcpp::RawVector packNarrow(Rcpp::RObject data, std::string type, double slope, double intercept);

// Packed element reads, assignment and summaries.
Rcpp::NumericVector unpackNarrow(Rcpp::RawVector data, std::string type, double size, double slope, double intercept,
                                 SEXP dim, SEXP layout);
Rcpp::NumericVector narrowElements(Rcpp::RawVector data, std::string type, double size, Rcpp::NumericVector indices,
                                   double slope, double intercept);
Rcpp::RawVector narrowAssign(Rcpp::RawVector data, std::string type, double size, Rcpp::NumericVector indices,
                             Rcpp::NumericVector replacement, double slope, double intercept);
Rcpp::List narrowSummary(Rcpp::RawVector data, std::string type, double size, double slope, double intercept,
                         bool naRm);

// Sparse images.
Rcpp::List denseToSparse(Rcpp::RObject data, Rcpp::Nullable<Rcpp::IntegerVector> spatial);
// Without a layout the elements are written in storage order, otherwise in the view order that the
// layout gives. The result carries `dim` as passed in both cases, and values that don't fit the
// mask's set count are rejected before allocation.
SEXP sparseToDense(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim, int spatial, SEXP layout);
// Reads single elements without building the dense image. With dim 4, 3, 2 and spatial 2, storage
// offset 17 splits by 12 into location 5 of volume 1. Results follow the order of `indices`,
// repeats included.
SEXP sparseElements(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim, int spatial,
                    Rcpp::NumericVector indices);

// Location masks.
double maskCount(Rcpp::RawVector mask, double spatialSize);
Rcpp::LogicalVector maskToLogical(Rcpp::RawVector mask, double spatialSize);
Rcpp::RawVector maskFromLogical(Rcpp::LogicalVector mask);
Rcpp::RawVector maskCombine(Rcpp::RawVector mask1, Rcpp::RawVector mask2, std::string operation);

// Sparse values on a changed mask.
Rcpp::List tightenMask(Rcpp::RawVector mask, Rcpp::RObject values, double spatialSize, double elementSize);
// `values` must match `oldMask`; blocks of locations missing from `newMask` are dropped. With two
// volumes, going from locations 0, 2, 5 to 2, 3 moves values 2 and 3 to the front and leaves two
// zeros behind them.
SEXP repackValues(Rcpp::RawVector oldMask, Rcpp::RObject values, Rcpp::RawVector newMask, double spatialSize,
                  double elementSize);
