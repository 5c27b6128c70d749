// Margin reductions of dense R arrays (logical, integer and double data, in
// view order).
#include "margins/reduce_front_ends.h"
#include "margins/routines.h"

using namespace kavra;

Rcpp::NumericVector reduceOverMargin(Rcpp::RObject data, Rcpp::IntegerVector margin, std::string reduction, bool naRm,
                                     int threads) {
    const Extents dim = denseDimsOf(data);
    const Margins margins = marginsFrom(margin, int(dim.size()));
    const Reduction code = reductionFromName(reduction);
    // For dimensions 2x3x4 and margin c(3, 1) this is 4 * 2 = 8 cells, the third axis fastest, or
    // 16 doubles for "range".
    Rcpp::NumericVector result = reductionResult(dim, margins, code);
    // Only the type of `element` matters: it fixes T and so the loops used. Complex data stop
    // here, after the margin and name checks.
    withReducedElement(data, [&](auto element) {
        using T = decltype(element);
        const ViewMap view(dim, Layout());
        const DenseSource<T> source{readableData<T>(data)};
        reduceWith(source, view, margins, code, naRm, threads, REAL(result));
    });
    return result;
}
