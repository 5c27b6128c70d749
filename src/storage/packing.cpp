// Preparing packed images from dense data: the value range, the scaling
// for a narrow type, and the packing itself.
#include "core/array_model.h"
#include "storage/arguments.h"
#include "storage/formats.h"
#include "storage/routines.h"

#include <cmath>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace kavra;

namespace {

struct ValueRange {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool integral = true;
    bool missing = false;
    bool seen = false;
};

// Logical and integer data: NA is missing, every other value is whole.
ValueRange rangeOf(const int* in, uint64_t n) {
    ValueRange range;
    for (uint64_t i = 0; i < n; ++i) {
        if (in[i] == NA_INTEGER) {
            range.missing = true;
            continue;
        }
        const double v = double(in[i]);
        if (v < range.low) range.low = v;
        if (v > range.high) range.high = v;
        range.seen = true;
    }
    return range;
}

// Double data: NA, NaN and the infinities are missing; only finite values
// count toward the range.
ValueRange rangeOf(const double* in, uint64_t n) {
    // From 2^52 on every double is a whole number.
    constexpr double kAllWhole = 4503599627370496.0;
    ValueRange range;
    for (uint64_t i = 0; i < n; ++i) {
        const double v = in[i];
        if (!std::isfinite(v)) {
            range.missing = true;
            continue;
        }
        if (v < range.low) range.low = v;
        if (v > range.high) range.high = v;
        if (range.integral && std::fabs(v) < kAllWhole && v != std::floor(v)) range.integral = false;
        range.seen = true;
    }
    return range;
}

// Calls fn for the R type of data that can be packed: logical, integer or
// double.
template <typename Fn>
void withPackableType(SEXP data, Fn&& fn) {
    if (TYPEOF(data) == CPLXSXP) Rcpp::stop("Complex data cannot be stored in a narrow type");
    withValueType<LGLSXP, INTSXP, REALSXP>(data, fn);
}

// Doubles into an integer type, two at a time with SSE2 (which every
// x86-64 processor has): the steps of packElement and packedInteger on both
// lanes, each operation the same IEEE operation as there, so every element
// has the same bits. Returns how many elements it packed (an even number).
template <NarrowType Type, bool Scaled>
uint64_t packPairs(const double* in, uint8_t* out, uint64_t n, double slope, double intercept) {
#if defined(__SSE2__)
    using Stored = typename NarrowTraits<Type>::Stored;
    const __m128d slopes = _mm_set1_pd(slope), intercepts = _mm_set1_pd(intercept);
    const __m128d low = _mm_set1_pd(NarrowTraits<Type>::packLow), high = _mm_set1_pd(NarrowTraits<Type>::packHigh);
    const __m128d whole = _mm_set1_pd(4503599627370496.0), sign = _mm_set1_pd(-0.0);
    const __m128d nanElement = _mm_set1_pd(sizeof(Stored) == 4 ? double(INT32_MIN) : 0.0);
    uint64_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_loadu_pd(in + i);
        __m128d q = x;
        if constexpr (Scaled) q = _mm_div_pd(_mm_sub_pd(x, intercepts), slopes);
        const __m128d shift = _mm_or_pd(whole, _mm_and_pd(q, sign));
        __m128d r = _mm_sub_pd(_mm_add_pd(q, shift), shift);
        // max and min give their second operand for a NaN, which is replaced
        // below: r is NaN exactly when q is.
        r = _mm_min_pd(_mm_max_pd(r, low), high);
        const __m128d nan = _mm_cmpunord_pd(q, q);
        r = _mm_or_pd(_mm_and_pd(nan, nanElement), _mm_andnot_pd(nan, r));
        // A missing value stores 0.
        r = _mm_andnot_pd(_mm_cmpunord_pd(x, x), r);
        int32_t pair[2];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pair), _mm_cvttpd_epi32(r));
        writeNarrow<Type>(out, i, Stored(pair[0]));
        writeNarrow<Type>(out, i + 1, Stored(pair[1]));
    }
    return i;
#else
    (void)in, (void)out, (void)n, (void)slope, (void)intercept;
    return 0;
#endif
}

// One straight loop per input type, narrow type and scaling; doubles into
// an integer type go by pairs first.
template <NarrowType Type, bool Scaled, typename Input>
void packInto(const Input* in, uint8_t* out, uint64_t n, double slope, double intercept) {
    const auto missing = missingElement<Type>();
    uint64_t i = 0;
    if constexpr (std::is_same_v<Input, double> && Type != NarrowType::Float32)
        i = packPairs<Type, Scaled>(in, out, n, slope, intercept);
    for (; i < n; ++i) {
        if constexpr (std::is_same_v<Input, int>) {
            const int x = in[i];
            writeNarrow<Type>(out, i,
                              x == NA_INTEGER ? missing : packElement<Type, Scaled>(double(x), slope, intercept));
        } else {
            const double x = in[i];
            writeNarrow<Type>(out, i, std::isnan(x) ? missing : packElement<Type, Scaled>(x, slope, intercept));
        }
    }
}

template <typename Input>
void packAll(const Input* in, uint8_t* out, uint64_t n, NarrowType type, const NarrowScaling& scaling) {
    withNarrowType(type, [&](auto narrow) {
        withScaling(scaling.isScaled, [&](auto scaled) {
            packInto<decltype(narrow)::value, decltype(scaled)::value>(in, out, n, scaling.slope, scaling.intercept);
        });
    });
}

} // namespace

Rcpp::List valueRange(Rcpp::RObject data) {
    const uint64_t n = uint64_t(Rf_xlength(data));
    ValueRange range;
    withPackableType(data, [&](auto type) { range = rangeOf(readableData<RElement<decltype(type)::value>>(data), n); });
    if (!range.seen) range.low = range.high = 0;
    return Rcpp::List::create(Rcpp::Named("low") = range.low, Rcpp::Named("high") = range.high,
                              Rcpp::Named("integral") = range.integral, Rcpp::Named("missing") = range.missing);
}

Rcpp::List calibrateStorage(std::string type, double low, double high, bool keepIdentity) {
    const NarrowType code = narrowTypeFromName(type);
    double slope = 1, intercept = 0;
    if (code != NarrowType::Float32) {
        const auto [tmin, tmax] = withNarrowType(code, [](auto narrow) {
            using Traits = NarrowTraits<decltype(narrow)::value>;
            return std::pair<double, double>(Traits::assignLow, Traits::assignHigh);
        });
        if (keepIdentity && low >= tmin && high <= tmax) {
            // The values fit as they are.
        } else if (low == high) {
            // One value: stored as 0.
            intercept = low;
        } else {
            // low maps to tmin and high to tmax; nothing requires low <= high
            // or finite bounds, the arithmetic carries whatever it is given.
            slope = (high - low) / (tmax - tmin);
            const double offset = tmin * slope;
            intercept = low - offset;
        }
    }
    return Rcpp::List::create(Rcpp::Named("slope") = slope, Rcpp::Named("intercept") = intercept);
}

Rcpp::RawVector packNarrow(Rcpp::RObject data, std::string type, double slope, double intercept) {
    const NarrowType code = narrowTypeFromName(type);
    const uint64_t n = uint64_t(Rf_xlength(data));
    if (slope == 0) Rcpp::stop("Storage slope must not be zero");
    // Every element is written below, so the result needs no zero fill.
    Rcpp::RawVector result = uninitializedVector<RAWSXP>(n * uint64_t(narrowWidth(code)));
    const NarrowScaling scaling(slope, intercept);
    uint8_t* out = RAW(result);
    withPackableType(
        data, [&](auto type) { packAll(readableData<RElement<decltype(type)::value>>(data), out, n, code, scaling); });
    return result;
}
