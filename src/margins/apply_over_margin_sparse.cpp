// Apply over the margins of a sparse image, read through the rank index of
// its mask: each slice has the R type of the values, absent locations read
// as zeros of that type.
#include "margins/apply_slices.h"
#include "margins/image_checks.h"
#include "margins/reduce_drivers.h"
#include "margins/routines.h"

using namespace kavra;

Rcpp::List applyOverMarginSparse(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim, int spatial,
                                 Rcpp::IntegerVector margin, Rcpp::Function fun, Rcpp::Nullable<Rcpp::List> dimnames,
                                 bool simplify, double begin, double end, Rcpp::Nullable<Rcpp::Function> progress,
                                 double interval, SEXP layout) {
    const Extents extents = extentsFrom(dim);
    elementCount(extents);
    const Margins margins = marginsFrom(margin, int(extents.size()));
    const Layout layoutVector = layoutFrom(layout);
    const ViewMap view(extents, layoutVector);
    requireSpatialCount(spatial, extents.size());
    requireSpatialFirst(layoutVector, spatial);
    const auto [spatialSize, elementSize] = splitDims(extents, spatial);
    const MaskIndex index(mask, spatialSize);
    const int type = TYPEOF(values);
    if (type != LGLSXP && type != INTSXP && type != REALSXP && type != CPLXSXP) failUnsupportedMode(values);
    requireSparseValueCount(values, index.setCount, elementSize);
    const void* elements = readOnlyData(values);
    const SEXP names = dimnames.isNull() ? R_NilValue : SEXP(dimnames);
    const SEXP report = progress.isNull() ? R_NilValue : SEXP(progress);
    const int64_t first = sliceArgument(begin), last = sliceArgument(end), every = sliceArgument(interval);
    switch (type) {
    case LGLSXP:
        return applySlices<LGLSXP>(
            SparseSource<int32_t>{&index, static_cast<const int32_t*>(elements), spatialSize, elementSize, 0}, view,
            margins, fun, names, simplify, first, last, report, every);
    case INTSXP:
        return applySlices<INTSXP>(
            SparseSource<int32_t>{&index, static_cast<const int32_t*>(elements), spatialSize, elementSize, 0}, view,
            margins, fun, names, simplify, first, last, report, every);
    case REALSXP:
        return applySlices<REALSXP>(
            SparseSource<double>{&index, static_cast<const double*>(elements), spatialSize, elementSize, 0.0}, view,
            margins, fun, names, simplify, first, last, report, every);
    default:
        return applySlices<CPLXSXP>(SparseSource<Rcomplex>{&index, static_cast<const Rcomplex*>(elements),
                                                           spatialSize, elementSize, Rcomplex{0.0, 0.0}},
                                    view, margins, fun, names, simplify, first, last, report, every);
    }
}
