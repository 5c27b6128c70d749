// Raster information and the back-end reports: how the library sees an
// array, its parallel back end, data addresses and chunk counts.
#include "core/array_model.h"
#include "geometry/rank_dispatch.h"
#include "geometry/routines.h"

#include <cinttypes>
#include <cstdio>

using namespace kavra;

namespace {

template <typename Axes>
Rcpp::NumericVector asDoubles(const Axes& values) {
    Rcpp::NumericVector result(values.size());
    for (size_t k = 0; k < values.size(); ++k) result[k] = double(values[k]);
    return result;
}

template <int N>
Rcpp::List describe(const Raster<N>& raster) {
    bool contiguous = true;
    uint64_t expected = 1;
    for (int32_t k = 0; k < raster.rank(); ++k) {
        if (raster.strides[k] != expected) {
            contiguous = false;
            break;
        }
        expected *= raster.dim[k];
    }
    return Rcpp::List::create(
        Rcpp::Named("dim") = asDoubles(raster.dim), Rcpp::Named("strides") = asDoubles(raster.strides),
        Rcpp::Named("nDims") = Rcpp::IntegerVector::create(raster.rank()),
        Rcpp::Named("spatial") = Rcpp::IntegerVector::create(raster.spatial), Rcpp::Named("size") = double(raster.size),
        Rcpp::Named("spatialSize") = double(raster.spatialSize),
        Rcpp::Named("elementSize") = double(raster.elementSize), Rcpp::Named("contiguous") = contiguous,
        Rcpp::Named("fixed") = Raster<N>::isFixed);
}

} // namespace

// The dynamic rank's list; the fixed ranks build the same list from theirs.
Rcpp::List dynamicRasterInfo(const Raster<-1>& raster) { return describe(raster); }

Rcpp::List rasterInfo(Rcpp::RObject data, Rcpp::Nullable<Rcpp::IntegerVector> spatial, bool generic) {
    return withRasterPaths(
        specOf(data, spatial), generic, [](const auto& raster) -> SEXP { return describe(raster); },
        [](const Raster<-1>& raster) -> SEXP { return dynamicRasterInfo(raster); });
}

Rcpp::List parallelInfo() {
    return Rcpp::List::create(Rcpp::Named("backend") = "openmp", Rcpp::Named("available") = true);
}

std::string dataAddress(Rcpp::RObject data) {
    // Only vectors have a data block; asking R for the data of anything else
    // is undefined.
    switch (TYPEOF(data)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case STRSXP:
    case VECSXP:
    case EXPRSXP:
    case RAWSXP: break;
    default: Rcpp::stop("An object of type '%s' has no vector data", Rf_type2char(TYPEOF(data)));
    }
    // "%p" would add a 0x prefix and drop leading zeros: print the address
    // as a pointer-wide unsigned number instead.
    char text[32];
    std::snprintf(text, sizeof text, "%016" PRIxPTR, reinterpret_cast<uintptr_t>(readableData(data)));
    return text;
}

SEXP chunkPartition(double nItems, int threads) {
    if (!kavra::truncatesToCount(nItems)) Rcpp::stop("The number of items must be a count between 0 and 2^64");
    const uint64_t n = nItems > 0 ? uint64_t(nItems) : 0;
    return Rcpp::NumericVector::create(double(kavra::chunkCount(n, threads, 1)));
}
