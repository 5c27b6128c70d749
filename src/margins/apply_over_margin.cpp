// Apply over the margins of a dense R array (logical, integer, double or
// complex data, in view order): each slice keeps the R type of the data.
#include "margins/apply_slices.h"
#include "margins/routines.h"

using namespace kavra;

Rcpp::List applyOverMargin(Rcpp::RObject data, Rcpp::IntegerVector margin, Rcpp::Function fun,
                           Rcpp::Nullable<Rcpp::List> dimnames, bool simplify, double begin, double end,
                           Rcpp::Nullable<Rcpp::Function> progress, double interval) {
    const Extents dim = denseDimsOf(data);
    const Margins margins = marginsFrom(margin, int(dim.size()));
    const ViewMap view(dim, Layout());
    const SEXP names = dimnames.isNull() ? R_NilValue : SEXP(dimnames);
    const SEXP report = progress.isNull() ? R_NilValue : SEXP(progress);
    const int64_t first = sliceArgument(begin), last = sliceArgument(end), every = sliceArgument(interval);
    return withValueType(data, [&](auto type) {
        constexpr int RTYPE = decltype(type)::value;
        const DenseSource<RElement<RTYPE>> source{readableData<RElement<RTYPE>>(data)};
        return applySlices<RTYPE>(source, view, margins, fun, names, simplify, first, last, report, every);
    });
}
