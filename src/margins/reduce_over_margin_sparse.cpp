// Margin reductions of sparse images, read through the rank index of their
// mask: absent locations are ordinary zeros.
#include "margins/reduce_drivers.h"
#include "margins/routines.h"
#include "storage/arguments.h"

using namespace kavra;

namespace {

// Offsets are split into location and volume by the spatial extents of the
// view, which matches storage only when the spatial axes, in any order and
// direction, occupy the first storage ranks.
void requireSpatialFirst(const Layout& layout, int spatial) {
    for (size_t l = 0; l < layout.size() && l < size_t(spatial); ++l) {
        const int rank = layout[l] < 0 ? -layout[l] : layout[l];
        if (rank > spatial)
            Rcpp::stop("The layout of a sparse image must keep its %d spatial axes first in storage", spatial);
    }
}

} // namespace

Rcpp::NumericVector reduceOverMarginSparse(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim,
                                           int spatial, Rcpp::IntegerVector margin, std::string reduction, bool naRm,
                                           int threads, SEXP layout) {
    const Extents extents = extentsFrom(dim);
    elementCount(extents);
    const Margins margins = marginsFrom(margin, int(extents.size()));
    const Reduction code = reductionFromName(reduction);
    spatialCountArgument(spatial, extents.size());
    const auto [spatialSize, elementSize] = splitDims(extents, spatial);
    const MaskIndex index(mask, spatialSize);
    Rcpp::NumericVector result = reductionResult(extents, margins, code);
    const int type = TYPEOF(values);
    if (type == CPLXSXP) Rcpp::stop("Complex data are not supported by kvreduce()");
    if (type != LGLSXP && type != INTSXP && type != REALSXP) failUnsupportedMode(values);
    const Layout layoutVector = layoutFrom(layout);
    const ViewMap view(extents, layoutVector);
    requireSpatialFirst(layoutVector, spatial);
    requireSparseValues(values, index.setCount, elementSize);
    double* out = REAL(result);
    if (type == REALSXP) {
        const SparseSource<double> source{&index, static_cast<const double*>(readableData(values)), spatialSize,
                                          elementSize, 0.0};
        reduceWith(source, view, margins, code, naRm, threads, out);
    } else {
        const SparseSource<int32_t> source{&index, static_cast<const int32_t*>(readableData(values)), spatialSize,
                                           elementSize, 0};
        reduceWith(source, view, margins, code, naRm, threads, out);
    }
    return result;
}
