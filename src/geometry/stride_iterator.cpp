// Routines that exercise the strided iterator on an R double vector: read,
// add up, reverse and sort every step-th element.
#include "geometry/stride_iterator.h"

#include "core/array_model.h"
#include "geometry/routines.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace kavra;

namespace {

// A step below 1 has no strided range: refused rather than walked.
int64_t checkedStep(int step) {
    if (step < 1) {
        if (step == NA_INTEGER) Rcpp::stop("Step must be a whole number of at least 1, not NA");
        Rcpp::stop("Step must be a whole number of at least 1, not %d", step);
    }
    return step;
}

// A copy with every attribute, for the routines that rearrange in place.
Rcpp::NumericVector duplicateOf(const Rcpp::NumericVector& data) {
    return Rcpp::NumericVector(Rcpp::unwindProtect([&data] { return Rf_duplicate(data); }));
}

// The iterators read through a mutable pointer; the routines that only read
// never write through it.
double* elementsOf(const Rcpp::NumericVector& data) { return const_cast<double*>(data.begin()); }

} // namespace

Rcpp::NumericVector strideIteratorRead(Rcpp::NumericVector data, int step) {
    const StridedRange range = stridedRange(elementsOf(data), uint64_t(data.size()), checkedStep(step));
    Rcpp::NumericVector result = uninitializedVector<REALSXP>(range.count);
    std::copy(range.begin, range.end, result.begin());
    return result;
}

double strideIteratorAccumulate(Rcpp::NumericVector data, int step) {
    const StridedRange range = stridedRange(elementsOf(data), uint64_t(data.size()), checkedStep(step));
    return std::accumulate(range.begin, range.end, 0.0);
}

Rcpp::NumericVector strideIteratorReverse(Rcpp::NumericVector data, int step) {
    const int64_t checked = checkedStep(step);
    Rcpp::NumericVector result = duplicateOf(data);
    const StridedRange range = stridedRange(result.begin(), uint64_t(result.size()), checked);
    // Swap from both ends until the two positions meet.
    if (range.count > 1) {
        StrideIterator first = range.begin, last = range.end - 1;
        for (; first < last; ++first, --last) std::iter_swap(first, last);
    }
    return result;
}

Rcpp::NumericVector strideIteratorSort(Rcpp::NumericVector data, int step) {
    const int64_t checked = checkedStep(step);
    Rcpp::NumericVector result = duplicateOf(data);
    const StridedRange range = stridedRange(result.begin(), uint64_t(result.size()), checked);
    // NaN (NA included) is unordered under <, and a comparison sort given an
    // order that is not strict weak may run past its range. They go to the
    // end first, in their order, as R's sort(na.last = TRUE) puts them; the
    // rest is sorted by the standard introsort.
    const StrideIterator numbers =
        std::stable_partition(range.begin, range.end, [](double v) { return !std::isnan(v); });
    std::sort(range.begin, numbers);
    return result;
}
