// Apply over the margins of a dense R array (logical, integer, double or
// complex data, in view order): each slice keeps the R type of the data.
#include "margins/apply_slices.h"
#include "margins/reduce_drivers.h"
#include "margins/routines.h"

using namespace kavra;

Rcpp::List applyOverMargin(Rcpp::RObject data, Rcpp::IntegerVector margin, Rcpp::Function fun,
                           Rcpp::Nullable<Rcpp::List> dimnames, bool simplify, double begin, double end,
                           Rcpp::Nullable<Rcpp::Function> progress, double interval) {
    const Extents dim = dimsOf(data);
    const uint64_t n = elementCount(dim);
    const uint64_t length = uint64_t(Rf_xlength(data));
    if (n != length) Rcpp::stop("Dimensions imply %d elements, but the object has %d", n, length);
    const Margins margins = marginsFrom(margin, int(dim.size()));
    const int type = TYPEOF(data);
    if (type != LGLSXP && type != INTSXP && type != REALSXP && type != CPLXSXP) failUnsupportedMode(data);
    const ViewMap view(dim, Layout());
    const void* elements = readOnlyData(data);
    const SEXP names = dimnames.isNull() ? R_NilValue : SEXP(dimnames);
    const SEXP report = progress.isNull() ? R_NilValue : SEXP(progress);
    const int64_t first = sliceArgument(begin), last = sliceArgument(end), every = sliceArgument(interval);
    switch (type) {
    case LGLSXP:
        return applySlices<LGLSXP>(DenseSource<int32_t>{static_cast<const int32_t*>(elements)}, view, margins, fun,
                                   names, simplify, first, last, report, every);
    case INTSXP:
        return applySlices<INTSXP>(DenseSource<int32_t>{static_cast<const int32_t*>(elements)}, view, margins, fun,
                                   names, simplify, first, last, report, every);
    case REALSXP:
        return applySlices<REALSXP>(DenseSource<double>{static_cast<const double*>(elements)}, view, margins, fun,
                                    names, simplify, first, last, report, every);
    default:
        return applySlices<CPLXSXP>(DenseSource<Rcomplex>{static_cast<const Rcomplex*>(elements)}, view, margins,
                                    fun, names, simplify, first, last, report, every);
    }
}
