// encodeImage: R values in view order written as the bytes of a stored
// image, element by element in storage order, refusing every value the
// stored type cannot hold instead of clamping or wrapping it.
//
// One loop runs per stored type, scaling, byte order and input R type,
// chosen once per call. Logical, integer and double data are read where they
// lie, so that a call holds its result and nothing of the size of the image
// besides; other inputs go through R's coercion first.
#include "codec/decode.h"
#include "codec/input.h"
#include "codec/routines.h"
#include "codec/stored_type.h"
#include "core/array_model.h"
#include "core/cpu_features.h"
#include "storage/narrow_writing.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

using namespace kavra;

namespace {

// ---- input values -------------------------------------------------------

// An input element as the double R's coercion gives: integer and logical NA
// become NA, every other integer is exact. Complex elements stay as they are.
inline double valueOf(int x) { return x == NA_INTEGER ? NA_REAL : double(x); }
inline double valueOf(double x) { return x; }
inline Rcomplex valueOf(Rcomplex z) { return z; }

// The data of a type that stores real values, as its encoder reads it:
// logical and integer data as they are, with the values their coercion to
// double would give; anything else coerced to double (or refused).
SEXP realInput(SEXP data) {
    if (TYPEOF(data) == LGLSXP || TYPEOF(data) == INTSXP) return data;
    return coerceVectorGuarded(data, REALSXP);
}

// Calls fn with the elements of a realInput, read where they lie: double, or
// int for logical and integer data alike. One call site per element type
// (not one per R type) lets the compiler keep each loop inline in its
// caller, with the output pointer in a register.
template <typename Fn>
void withRealElements(SEXP values, Fn&& fn) {
    if (TYPEOF(values) == REALSXP) return fn(readableData<double>(values));
    fn(readableData<int>(values));
}

// ---- element encoders ---------------------------------------------------
//
// put() writes one element and returns false when the value has no stored
// form; what it wrote then is never seen, since the call fails. refuse()
// raises the failure for such a value (only where mayFail).

// What every element encoder shares: the element's parts, their bytes, and
// how each part is stored in the call's byte order. Unless an encoder says
// otherwise, it never refuses a value and takes no packs.
template <StoredType Type, bool Swap>
struct EncoderBase {
    using Traits = StoredTraits<Type>;
    using Part = typename Traits::Part;
    static constexpr uint64_t width = uint64_t(Traits::width) * Traits::parts;
    static constexpr bool mayFail = false;
    static constexpr bool byPacks = false;

    static void store(uint8_t* to, Part part) {
        using Bits = typename Traits::Bits;
        storePart<Bits, Swap>(to, bitCast<Bits>(part));
    }
};

// The seven integer types from int8 to int64: r = nearbyint((x - intercept)
// / slope) within the values the type exchanges with R doubles, tested on
// the rounded double.
template <StoredType Type, bool Scaled, bool Swap>
struct IntegerEncoder : EncoderBase<Type, Swap> {
    using Base = EncoderBase<Type, Swap>;
    using Part = typename Base::Part;
    static constexpr bool mayFail = true;
    static constexpr bool scaled = Scaled;
    // Whether a run of doubles may go by packs (see putPacks), whose lanes
    // pass through int32.
    static constexpr bool byPacks = !Swap && Base::Traits::smallInteger;
    static constexpr double low = Base::Traits::exactLow, high = Base::Traits::exactHigh;

    // A missing x rounds to NaN and so fails the range test as well.
    static bool put(uint8_t* to, double x, double slope, double intercept) {
        const double r = std::nearbyint(narrowQuotient<Scaled>(x, slope, intercept));
        const bool fits = r >= low && r <= high;
        // Out of range the conversion would be undefined: store 0 instead.
        Base::store(to, Part(int64_t(fits ? r : 0.0)));
        return fits;
    }

    [[noreturn]] static void refuse(double x, const std::string& type) {
        if (std::isnan(x)) Rcpp::stop("Missing values cannot be stored in type %s; use a floating-point type", type);
        Rcpp::stop("The value %g is outside the range of type %s under the scaling given", x, type);
    }
};

// float32 and float64: the quotient in double precision, then (float32)
// rounded to single precision, an overflow becoming an infinity. A missing
// x is not scaled: float64 keeps its bits (R's NA stays NA), float32 gets
// its single-precision conversion, a quiet NaN with the sign kept.
template <StoredType Type, bool Scaled, bool Swap>
struct RealEncoder : EncoderBase<Type, Swap> {
    using Base = EncoderBase<Type, Swap>;
    using Part = typename Base::Part;

    static bool put(uint8_t* to, double x, double slope, double intercept) {
        double value = x;
        if constexpr (Scaled) {
            const double quotient = narrowQuotient<true>(x, slope, intercept);
            value = std::isnan(x) ? x : quotient;
        } else {
            (void)slope;
            (void)intercept;
        }
        Base::store(to, Part(value));
        return true;
    }
};

// complex64 and complex128: the real part, then the imaginary part, each
// byte-reversed on its own with Swap; never scaled, never refused.
template <StoredType Type, bool Swap>
struct ComplexEncoder : EncoderBase<Type, Swap> {
    using Base = EncoderBase<Type, Swap>;
    using Part = typename Base::Part;

    static bool put(uint8_t* to, Rcomplex z, double, double) {
        Base::store(to, Part(z.r));
        Base::store(to + sizeof(Part), Part(z.i));
        return true;
    }
};

// The encoder family of each stored type other than "bit".
template <StoredType Type, bool Scaled, bool Swap>
using EncoderOf =
    std::conditional_t<StoredTraits<Type>::parts == 2, ComplexEncoder<Type, Swap>,
                       std::conditional_t<StoredTraits<Type>::isInteger, IntegerEncoder<Type, Scaled, Swap>,
                                          RealEncoder<Type, Scaled, Swap>>>;

// ---- packs of doubles ---------------------------------------------------
//
// The integer encoders of up to 32 bits without byte swap also take a run of
// doubles a pack at a time (see core/cpu_features.h), rounding as packing
// does (storage/narrow_writing.h): for these types that gives the double of
// nearbyint wherever the range test can pass, and fails the test wherever
// nearbyint's double fails it, so every element and every refusal is put()'s.

template <typename Pack, class Encoder>
__attribute__((always_inline)) inline uint64_t putPacksBody(uint8_t* to, const double* in, uint64_t length,
                                                            double slope, double intercept, bool& fits) {
    typedef typename LanesOf<Pack, int64_t>::Type Flags;
    typedef typename LanesOf<Pack, int32_t>::Type Integers;
    typedef typename LanesOf<Pack, typename Encoder::Part>::Type Elements;
    constexpr unsigned lanes = kLanesOf<Pack>;
    const Pack zero = {};
    const Pack low = zero + Encoder::low, high = zero + Encoder::high;
    Flags outside = {};
    uint64_t j = 0;
    for (; j + lanes <= length; j += lanes) {
        Pack r;
        std::memcpy(&r, in + j, sizeof r);
        toNarrowQuotient<Encoder::scaled>(r, slope, intercept);
        roundWholeLanes(r);
        // Ordered comparisons: false for a NaN.
        const Flags inside = (r >= low) & (r <= high);
        outside |= ~inside;
        const Integers whole = __builtin_convertvector(inside ? r : zero, Integers);
        const Elements elements = __builtin_convertvector(whole, Elements);
        std::memcpy(to + j * Encoder::width, &elements, sizeof elements);
    }
    for (unsigned i = 0; i < lanes; ++i) fits = fits && outside[i] == 0;
    return j;
}

// The two target instances and the choice between them, written out (see
// core/cpu_features.h).
template <class Encoder>
__attribute__((noinline)) uint64_t putPacksBaseline(uint8_t* to, const double* in, uint64_t length, double slope,
                                                    double intercept, bool& fits) {
    return putPacksBody<BaselinePack, Encoder>(to, in, length, slope, intercept, fits);
}

template <class Encoder>
KAVRA_AVX2 __attribute__((noinline)) uint64_t putPacksAvx2(uint8_t* to, const double* in, uint64_t length, double slope,
                                                           double intercept, bool& fits) {
    return putPacksBody<Avx2Pack, Encoder>(to, in, length, slope, intercept, fits);
}

// put() on the first elements of a run of doubles, as many as fill whole
// packs, by the loop for this processor, writing element j at to + j * width
// and clearing fits when one has no stored form; returns their number. The
// lanes store their bytes in memory order: little-endian processors only.
template <class Encoder>
uint64_t putPacks(uint8_t* to, const double* in, uint64_t length, double slope, double intercept, bool& fits) {
#if defined(__SSE2__)
    if (hasAvx2()) return putPacksAvx2<Encoder>(to, in, length, slope, intercept, fits);
    return putPacksBaseline<Encoder>(to, in, length, slope, intercept, fits);
#else
    (void)to, (void)in, (void)length, (void)slope, (void)intercept, (void)fits;
    return 0;
#endif
}

// ---- element loops ------------------------------------------------------

// Visits the elements of a view vector in storage order as runs: fn(in,
// stride, length, first) with the view elements of the run at in[j * stride]
// and `first` the storage position of the run's first element.
template <typename Input, typename Fn>
void forStorageRuns(const Input* view, const ViewMap& map, Fn&& fn) {
    OffsetWalker walker = coalescedWalker(map.storageDim, map.storageToView);
    const Input* base = view + map.viewBase;
    uint64_t first = 0;
    walker.forRuns(walker.total, [&](int64_t offset, int64_t stride, uint64_t length) {
        fn(base + offset, stride, length, first);
        first += length;
    });
}

// Encodes every element with Encoder, writing element k at out + k * width.
// A run holding a value without stored form is searched again for the first
// such value, which decides the failure.
template <class Encoder, typename Input>
void encodeElements(const Input* view, const ViewMap& map, uint8_t* out, double slope, double intercept,
                    const std::string& type) {
    constexpr uint64_t width = Encoder::width;
    // The scaling by value: through a reference it could alias the stores,
    // and the run loop would keep it in memory.
    forStorageRuns(view, map, [&, slope, intercept](const Input* in, int64_t stride, uint64_t length, uint64_t first) {
        uint8_t* to = out + first * width;
        bool fits = true;
        if (stride == 1) {
            uint64_t j = 0;
            if constexpr (std::is_same_v<Input, double> && Encoder::byPacks)
                j = putPacks<Encoder>(to, in, length, slope, intercept, fits);
            for (; j < length; ++j) fits &= Encoder::put(to + j * width, valueOf(in[j]), slope, intercept);
        } else {
            for (uint64_t j = 0; j < length; ++j)
                fits &= Encoder::put(to + j * width, valueOf(in[int64_t(j) * stride]), slope, intercept);
        }
        if constexpr (Encoder::mayFail) {
            if (fits) return;
            uint8_t scratch[width];
            for (uint64_t j = 0; j < length; ++j) {
                const double x = valueOf(in[int64_t(j) * stride]);
                if (!Encoder::put(scratch, x, slope, intercept)) Encoder::refuse(x, type);
            }
        } else {
            (void)fits;
            (void)type;
        }
    });
}

// "bit": element k sets its bit (see bitShift) when its value is not 0.
// `out` is zero-filled, so padding bits stay clear.
template <bool MsbFirst, typename Input>
void encodeBits(const Input* view, const ViewMap& map, uint8_t* out) {
    forStorageRuns(view, map, [&](const Input* in, int64_t stride, uint64_t length, uint64_t first) {
        for (uint64_t j = 0; j < length; ++j) {
            const double x = valueOf(in[int64_t(j) * stride]);
            if (std::isnan(x)) Rcpp::stop("Missing values cannot be stored as bits");
            const uint64_t k = first + j;
            out[k >> 3] |= uint8_t(uint8_t(x != 0) << bitShift<MsbFirst>(k));
        }
    });
}

} // namespace

Rcpp::RawVector encodeImage(Rcpp::RObject data, std::string type, bool swap, double slope, double intercept,
                            Rcpp::IntegerVector dim, SEXP layout, bool msbFirst) {
    const StoredType code = storedTypeFromName(type);
    const Layout layoutVector = layoutFrom(layout);
    const Extents extents = dimsFromInteger(dim);
    const ViewMap map(extents, layoutVector);

    const uint64_t n = map.size();
    const uint64_t given = uint64_t(Rf_xlength(data));
    if (n != given) Rcpp::stop("Dimensions imply %.0f values, but %.0f were given", double(n), double(given));
    if (slope == 0 || !std::isfinite(slope) || !std::isfinite(intercept))
        Rcpp::stop("Scaling must be finite, with a non-zero slope");
    const uint64_t bytes = storedBytes(code, n);
    if (bytes > uint64_t(R_XLEN_T_MAX))
        Rcpp::stop("The stored image would take %.0f bytes, more than an R vector can hold", double(bytes));

    // The quotient (x - intercept) / slope is x itself only for slope 1 and
    // intercept +0: x - (-0) turns -0 into +0, so a -0 intercept scales here.
    const bool scaled = isScaling(slope, intercept) || std::signbit(intercept);

    if (code == StoredType::Bit) {
        Rcpp::RObject values(realInput(data));
        Rcpp::RawVector result = zeroVector<RAWSXP>(bytes);
        if (n == 0) return result;
        uint8_t* out = RAW(result);
        withRealElements(values, [&](auto view) {
            if (msbFirst) encodeBits<true>(view, map, out);
            else encodeBits<false>(view, map, out);
        });
        return result;
    }
    return withStoredType(code, [&](auto stored) {
        constexpr StoredType Type = decltype(stored)::value;
        constexpr bool isComplex = StoredTraits<Type>::parts == 2;
        if (!isComplex && TYPEOF(data) == CPLXSXP)
            Rcpp::stop("Complex values can only be stored as complex64 or complex128");
        Rcpp::RObject values(isComplex ? coerceVectorGuarded(data, CPLXSXP) : realInput(data));
        Rcpp::RawVector result = uninitializedVector<RAWSXP>(bytes);
        if (n == 0) return result;
        uint8_t* out = RAW(result);
        withStoredFlags<Type>(scaled, swap, [&](auto isScaled, auto isSwapped) {
            using Encoder = EncoderOf<Type, decltype(isScaled)::value, decltype(isSwapped)::value>;
            const auto encode = [&](auto view) { encodeElements<Encoder>(view, map, out, slope, intercept, type); };
            if constexpr (isComplex) encode(readableData<Rcomplex>(values));
            else withRealElements(values, encode);
        });
        return result;
    });
}
