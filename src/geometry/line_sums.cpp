// Sums of a dense array along one axis, one double per line, with the
// library's rule for missing values: a line holding NA (or, for doubles,
// NaN) sums to NA.
//
// Whatever the rank, an array seen from axis d is a three-axis array
// (inner, length, outer): inner is the product of the extents before d,
// outer of those after it. Line a + b * inner (the other axes in ascending
// order, the first fastest) holds the elements a + k * inner + b * inner *
// length. Each line is added up in element order; the loops only choose
// which lines advance side by side, so every sum is the plain left-to-right
// one.
#include "core/array_model.h"
#include "geometry/rank_dispatch.h"
#include "geometry/routines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace kavra;

namespace {

// Integers (logical and integer data) are missing when NA and are added as
// doubles; a flag per line remembers a missing value, since an integer NA
// converted to double is an ordinary number.
struct IntegerLines {
    using Element = int;
    static constexpr bool flagged = true;
};

// Doubles are added unchecked: NaN propagates through every addition, so a
// sum that is not NaN saw no missing value, and only a NaN sum needs a second
// look at its line to tell a missing value (NA) from infinities of opposite
// sign (NaN).
struct DoubleLines {
    using Element = double;
    static constexpr bool flagged = false;
};

template <typename Rule>
double finish(double sum, bool missing, const typename Rule::Element* first, uint64_t stride, uint64_t length) {
    if constexpr (Rule::flagged) {
        (void)first, (void)stride, (void)length;
        return missing ? NA_REAL : sum;
    } else {
        (void)missing;
        if (!std::isnan(sum)) return sum;
        for (uint64_t k = 0; k < length; ++k)
            if (ISNAN(first[k * stride])) return NA_REAL;
        return sum;
    }
}

// Lines side by side: enough to hide the latency of the additions when the
// lines are contiguous, and a cache-friendly row of neighbours otherwise.
constexpr uint64_t kContiguousLanes = 4;
constexpr uint64_t kStridedLanes = 512;

// Lines of the given length, `lanes` of them starting `spacing` elements
// apart, element k of each `stride` elements after element k - 1; the lanes
// advance together, one element each.
template <typename Rule, uint64_t Width, bool Full>
void sumLanes(const typename Rule::Element* first, uint64_t count, uint64_t spacing, uint64_t stride, uint64_t length,
              double* out) {
    // A full row has a constant width, which the compiler unrolls.
    const uint64_t lanes = Full ? Width : count;
    double sums[Width];
    unsigned char missing[Width];
    for (uint64_t q = 0; q < lanes; ++q) {
        sums[q] = 0.0;
        missing[q] = 0;
    }
    for (uint64_t k = 0; k < length; ++k) {
        const typename Rule::Element* row = first + k * stride;
        for (uint64_t q = 0; q < lanes; ++q) {
            const auto v = row[q * spacing];
            if constexpr (Rule::flagged) missing[q] |= (v == NA_INTEGER);
            sums[q] += double(v);
        }
    }
    for (uint64_t q = 0; q < lanes; ++q)
        out[q] = finish<Rule>(sums[q], missing[q] != 0, first + q * spacing, stride, length);
}

template <typename Rule>
void sumSeparated(const typename Rule::Element* x, uint64_t inner, uint64_t length, uint64_t outer, double* out) {
    if (inner == 1) {
        // Contiguous lines, one after the other.
        for (uint64_t b = 0; b < outer; b += kContiguousLanes) {
            const uint64_t lanes = std::min(kContiguousLanes, outer - b);
            if (lanes == kContiguousLanes)
                sumLanes<Rule, kContiguousLanes, true>(x + b * length, lanes, length, 1, length, out + b);
            else sumLanes<Rule, kContiguousLanes, false>(x + b * length, lanes, length, 1, length, out + b);
        }
        return;
    }
    // Neighbouring lines along the inner axes lie side by side in memory: a
    // row of them advances one element at a time.
    for (uint64_t b = 0; b < outer; ++b) {
        const typename Rule::Element* slab = x + b * inner * length;
        for (uint64_t a = 0; a < inner; a += kStridedLanes) {
            const uint64_t lanes = std::min(kStridedLanes, inner - a);
            if (lanes == kStridedLanes)
                sumLanes<Rule, kStridedLanes, true>(slab + a, lanes, 1, inner, length, out + b * inner + a);
            else sumLanes<Rule, kStridedLanes, false>(slab + a, lanes, 1, inner, length, out + b * inner + a);
        }
    }
}

// The product of the extents in [from, to). The extents of a raster keep
// the rule of extentsFrom, so no product of some of them wraps.
template <typename Axes>
uint64_t extentProduct(const Axes& dim, size_t from, size_t to) {
    uint64_t product = 1;
    for (size_t j = from; j < to; ++j) product *= dim[j];
    return product;
}

template <typename Rule, int N>
SEXP sumAlong(const Raster<N>& raster, const typename Rule::Element* values, int32_t d) {
    const uint64_t inner = extentProduct(raster.dim, 0, size_t(d));
    const uint64_t outer = extentProduct(raster.dim, size_t(d) + 1, raster.dim.size());
    const uint64_t lines = inner * outer;
    // Only an extent of 0 on the summed axis leaves the other extents
    // unbounded by the object's length.
    if (lines > uint64_t(R_XLEN_T_MAX))
        Rcpp::stop("Summing along dimension %d gives more lines than an R vector can hold", d + 1);
    Rcpp::NumericVector result = uninitializedVector<REALSXP>(lines);
    if (lines > 0) sumSeparated<Rule>(values, inner, raster.dim[d], outer, result.begin());
    return result;
}

} // namespace

namespace kavra {

// The dynamic-rank body, one instance per element type.
template <typename T>
SEXP sumLines(const Raster<-1>& raster, const T* values, int32_t d) {
    using Rule = std::conditional_t<std::is_same_v<T, double>, DoubleLines, IntegerLines>;
    return sumAlong<Rule>(raster, values, d);
}

} // namespace kavra

namespace {

template <typename Rule>
SEXP sumByRank(const RasterSpec& spec, bool generic, SEXP data, int32_t d) {
    const auto* values = readableData<typename Rule::Element>(data);
    return withRasterPaths(
        spec, generic, [&](const auto& raster) { return sumAlong<Rule>(raster, values, d); },
        [&](const Raster<-1>& raster) { return sumLines(raster, values, d); });
}

} // namespace

SEXP lineSums(Rcpp::RObject data, int dimension, Rcpp::Nullable<Rcpp::IntegerVector> spatial, bool generic) {
    const RasterSpec spec = specOf(data, spatial);
    const int64_t nDims = int64_t(spec.dim.size());
    if (dimension < 1 || dimension > nDims) Rcpp::stop("Dimension %d is out of range", dimension);
    const int32_t d = dimension - 1;
    if (TYPEOF(data) == CPLXSXP) Rcpp::stop("Complex data are not yet supported by lineSums()");
    return withValueType<LGLSXP, INTSXP, REALSXP>(data, [&](auto type) {
        using Rule = std::conditional_t<decltype(type)::value == REALSXP, DoubleLines, IntegerLines>;
        return sumByRank<Rule>(spec, generic, data, d);
    });
}
