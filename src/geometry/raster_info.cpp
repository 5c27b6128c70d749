#include "core/array_model.h"
#include "geometry/rank_dispatch.h"
#include "geometry/routines.h"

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
    return Rcpp::List::create(Rcpp::Named("dim") = asDoubles(raster.dim),
                              Rcpp::Named("strides") = asDoubles(raster.strides),
                              Rcpp::Named("nDims") = Rcpp::IntegerVector::create(raster.rank()),
                              Rcpp::Named("spatial") = Rcpp::IntegerVector::create(raster.spatial),
                              Rcpp::Named("size") = double(raster.size),
                              Rcpp::Named("spatialSize") = double(raster.spatialSize),
                              Rcpp::Named("elementSize") = double(raster.elementSize),
                              Rcpp::Named("contiguous") = contiguous,
                              Rcpp::Named("fixed") = Raster<N>::isFixed);
}

} // namespace

// The dynamic rank's list; the fixed ranks build the same list from theirs.
Rcpp::List dynamicRasterInfo(const Raster<-1>& raster) { return describe(raster); }

Rcpp::List rasterInfo(Rcpp::RObject data, Rcpp::Nullable<Rcpp::IntegerVector> spatial, bool generic) {
    return withRaster(specOf(data, spatial), generic, [](const auto& raster) -> SEXP { return describe(raster); });
}
