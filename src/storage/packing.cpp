// Preparing packed images from dense data: the value range, the scaling
// for a narrow type, and the packing itself.
#include "core/array_model.h"
#include "core/cpu_features.h"
#include "storage/arguments.h"
#include "storage/formats.h"
#include "storage/routines.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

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

// Doubles into an integer type a pack at a time: the steps of packElement
// and packedInteger on every lane, each operation the same IEEE operation as
// there, so every element has the same bits. The clamped lanes lie in the
// type's range, so their conversions to int32 and on to the stored type are
// exact. Returns how many elements it packed (a multiple of the lanes).
template <typename Pack, NarrowType Type, bool Scaled>
__attribute__((always_inline)) inline uint64_t packLanesBody(const double* in, uint8_t* out, uint64_t n, double slope,
                                                             double intercept) {
    using Stored = typename NarrowTraits<Type>::Stored;
    typedef typename LanesOf<Pack, int32_t>::Type Integers;
    typedef typename LanesOf<Pack, Stored>::Type Elements;
    constexpr unsigned lanes = kLanesOf<Pack>;
    const Pack zero = {};
    const Pack low = zero + NarrowTraits<Type>::packLow, high = zero + NarrowTraits<Type>::packHigh;
    const Pack nanElement = zero + (sizeof(Stored) == 4 ? double(INT32_MIN) : 0.0);
    uint64_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        Pack x;
        std::memcpy(&x, in + i, sizeof x);
        Pack q = x;
        toNarrowQuotient<Scaled>(q, slope, intercept);
        Pack r = q;
        roundWholeLanes(r);
        // Ordered comparisons, false for a NaN: r is NaN exactly when q is.
        r = r < low ? low : r;
        r = r > high ? high : r;
        r = q != q ? nanElement : r;
        // A missing value stores 0 (in the narrower types nanElement is 0
        // already).
        if constexpr (sizeof(Stored) == 4) r = x != x ? zero : r;
        const Elements elements = __builtin_convertvector(__builtin_convertvector(r, Integers), Elements);
        std::memcpy(out + i * sizeof(Stored), &elements, sizeof elements);
    }
    return i;
}

// The two target instances and the choice between them, written out (see
// core/cpu_features.h).
template <NarrowType Type, bool Scaled>
__attribute__((noinline)) uint64_t packLanesBaseline(const double* in, uint8_t* out, uint64_t n, double slope,
                                                     double intercept) {
    return packLanesBody<BaselinePack, Type, Scaled>(in, out, n, slope, intercept);
}

template <NarrowType Type, bool Scaled>
KAVRA_AVX2 __attribute__((noinline)) uint64_t packLanesAvx2(const double* in, uint8_t* out, uint64_t n, double slope,
                                                            double intercept) {
    return packLanesBody<Avx2Pack, Type, Scaled>(in, out, n, slope, intercept);
}

// The first elements of doubles packed into an integer type, as many as fill
// whole packs, by the loop for this processor; returns their number. The
// lanes store the bytes of their elements in memory order, so they serve
// little-endian processors with vector registers of IEEE doubles.
template <NarrowType Type, bool Scaled>
uint64_t packLanes(const double* in, uint8_t* out, uint64_t n, double slope, double intercept) {
#if defined(__SSE2__)
    if (hasAvx2()) return packLanesAvx2<Type, Scaled>(in, out, n, slope, intercept);
    return packLanesBaseline<Type, Scaled>(in, out, n, slope, intercept);
#else
    (void)in, (void)out, (void)n, (void)slope, (void)intercept;
    return 0;
#endif
}

// One straight loop per input type, narrow type and scaling; doubles into
// an integer type go by packs first.
template <NarrowType Type, bool Scaled, typename Input>
void packInto(const Input* in, uint8_t* out, uint64_t n, double slope, double intercept) {
    const auto missing = missingElement<Type>();
    uint64_t i = 0;
    if constexpr (std::is_same_v<Input, double> && Type != NarrowType::Float32)
        i = packLanes<Type, Scaled>(in, out, n, slope, intercept);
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
