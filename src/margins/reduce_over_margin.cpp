// Margin reductions of dense R arrays (logical, integer and double data, in
// view order), and what the three front ends share.
#include "margins/reduce_drivers.h"
#include "margins/routines.h"

namespace kavra {

Rcpp::NumericVector reductionResult(const Extents& dim, const Margins& margins, Reduction code) {
    // Margin extents multiply without wrapping only below this bound; an
    // inner extent of 0 makes the image empty but not its cells.
    uint64_t cells = 1;
    for (int32_t m : margins) {
        if (__builtin_mul_overflow(cells, dim[size_t(m)], &cells) || cells > kMaxElements)
            Rcpp::stop("Margins imply more cells than can be addressed");
    }
    return uninitializedVector<REALSXP>(cells * uint64_t(valuesPerCell(code)));
}

} // namespace kavra

using namespace kavra;

Rcpp::NumericVector reduceOverMargin(Rcpp::RObject data, Rcpp::IntegerVector margin, std::string reduction, bool naRm,
                                     int threads) {
    const Extents dim = dimsOf(data);
    const uint64_t n = elementCount(dim);
    const uint64_t length = uint64_t(Rf_xlength(data));
    if (n != length) Rcpp::stop("Dimensions imply %d elements, but the object has %d", n, length);
    const Margins margins = marginsFrom(margin, int(dim.size()));
    const Reduction code = reductionFromName(reduction);
    Rcpp::NumericVector result = reductionResult(dim, margins, code);
    const int type = TYPEOF(data);
    if (type == CPLXSXP) Rcpp::stop("Complex data are not supported by kvreduce()");
    if (type != LGLSXP && type != INTSXP && type != REALSXP) failUnsupportedMode(data);
    const ViewMap view(dim, Layout());
    double* out = REAL(result);
    if (type == REALSXP) {
        const DenseSource<double> source{static_cast<const double*>(readableData(data))};
        reduceWith(source, view, margins, code, naRm, threads, out);
    } else {
        const DenseSource<int32_t> source{static_cast<const int32_t*>(readableData(data))};
        reduceWith(source, view, margins, code, naRm, threads, out);
    }
    return result;
}
