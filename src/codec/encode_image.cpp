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
#include <limits>
#include <string>
#include <type_traits>

using namespace kavra;

namespace {

// ---- input values -------------------------------------------------------

// An input element as the double R's coercion gives: integer and logical NA
// become NA, every other integer is exact.
inline double valueOf(int x) { return x == NA_INTEGER ? NA_REAL : double(x); }
inline double valueOf(double x) { return x; }

// The data of an R vector of a known type, for reading. An alternative
// representation may allocate its data on first access, so R is asked under
// unwind protection.
template <typename T>
const T* readableElements(SEXP x) {
    const void* data = nullptr;
    Rcpp::unwindProtect([&] {
        data = DATAPTR_RO(x);
        return R_NilValue;
    });
    return static_cast<const T*>(data);
}

// The settings every element encoder reads.
struct Scaling {
    double slope;
    double intercept;
};

// ---- element encoders ---------------------------------------------------
//
// put() writes one element and returns false when the value has no stored
// form; what it wrote then is never seen, since the call fails. refuse()
// raises the failure for such a value (only where mayFail).

// The eight integer types from int8 to int64: r = nearbyint((x - intercept)
// / slope) within the type's range, tested on the rounded double.
template <StoredType Type, bool Scaled, bool Swap>
struct IntegerEncoder {
    using Part = typename StoredTraits<Type>::Part;
    using Bits = typename StoredTraits<Type>::Bits;
    static constexpr uint64_t width = sizeof(Part);
    static constexpr bool mayFail = true;
    static constexpr bool scaled = Scaled;
    // Whether a run of doubles may go by packs (see putPacks).
    static constexpr bool byPacks = !Swap && sizeof(Part) <= 4 && Type != StoredType::UInt32;
    static constexpr double low =
        Type == StoredType::Int64 ? -double(kExactDoubleLimit) : double(std::numeric_limits<Part>::min());
    static constexpr double high =
        Type == StoredType::Int64 ? double(kExactDoubleLimit) : double(std::numeric_limits<Part>::max());

    static double rounded(double x, const Scaling& scaling) {
        if constexpr (Scaled) {
            // A subtraction, then a division: nothing here can be fused.
            const double shifted = x - scaling.intercept;
            return std::nearbyint(shifted / scaling.slope);
        } else {
            (void)scaling;
            return std::nearbyint(x);
        }
    }

    // A missing x rounds to NaN and so fails the range test as well.
    static bool put(uint8_t* to, double x, const Scaling& scaling) {
        const double r = rounded(x, scaling);
        const bool fits = r >= low && r <= high;
        // Out of range the conversion would be undefined: store 0 instead.
        const Part stored = Part(int64_t(fits ? r : 0.0));
        storePart<Bits, Swap>(to, Bits(stored));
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
struct RealEncoder {
    using Part = typename StoredTraits<Type>::Part;
    using Bits = typename StoredTraits<Type>::Bits;
    static constexpr uint64_t width = sizeof(Part);
    static constexpr bool mayFail = false;
    static constexpr bool byPacks = false;

    static bool put(uint8_t* to, double x, const Scaling& scaling) {
        double value = x;
        if constexpr (Scaled) {
            const double shifted = x - scaling.intercept;
            const double quotient = shifted / scaling.slope;
            value = std::isnan(x) ? x : quotient;
        } else {
            (void)scaling;
        }
        storePart<Bits, Swap>(to, bitCast<Bits>(Part(value)));
        return true;
    }
};

// ---- packs of doubles ---------------------------------------------------
//
// The integer encoders of up to 32 bits without byte swap also take a run of
// doubles a pack at a time (see core/cpu_features.h), rounding as packing
// does (storage/narrow_writing.h): for these types that gives the double of
// nearbyint wherever the range test can pass, and fails the test wherever
// nearbyint's double fails it, so every element and every refusal is put()'s.

template <typename Pack, class Encoder>
__attribute__((always_inline)) inline uint64_t putPacksBody(uint8_t* to, const double* in, uint64_t length,
                                                            const Scaling& scaling, bool& fits) {
    typedef typename LanesOf<Pack, int64_t>::Type Flags;
    typedef typename LanesOf<Pack, int32_t>::Type Integers;
    typedef typename LanesOf<Pack, typename Encoder::Part>::Type Elements;
    constexpr unsigned lanes = kLanesOf<Pack>;
    const Pack zero = {};
    const Pack low = zero + Encoder::low, high = zero + Encoder::high;
    // Copies: the stores below could alias the scaling.
    const double slope = scaling.slope, intercept = scaling.intercept;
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

template <class Encoder>
__attribute__((noinline)) uint64_t putPacksBaseline(uint8_t* to, const double* in, uint64_t length,
                                                    const Scaling& scaling, bool& fits) {
    return putPacksBody<BaselinePack, Encoder>(to, in, length, scaling, fits);
}

template <class Encoder>
KAVRA_AVX2 __attribute__((noinline)) uint64_t putPacksAvx2(uint8_t* to, const double* in, uint64_t length,
                                                           const Scaling& scaling, bool& fits) {
    return putPacksBody<Avx2Pack, Encoder>(to, in, length, scaling, fits);
}

// put() on the first elements of a run of doubles, as many as fill whole
// packs, by the loop for this processor, writing element j at to + j * width
// and clearing fits when one has no stored form; returns their number. The
// lanes store their bytes in memory order: little-endian processors only.
template <class Encoder>
uint64_t putPacks(uint8_t* to, const double* in, uint64_t length, const Scaling& scaling, bool& fits) {
#if defined(__SSE2__)
    if (hasAvx2()) return putPacksAvx2<Encoder>(to, in, length, scaling, fits);
    return putPacksBaseline<Encoder>(to, in, length, scaling, fits);
#else
    (void)to, (void)in, (void)length, (void)scaling, (void)fits;
    return 0;
#endif
}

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
void encodeElements(const Input* view, const ViewMap& map, uint8_t* out, const Scaling& scaling,
                    const std::string& type) {
    constexpr uint64_t width = Encoder::width;
    forStorageRuns(view, map, [&](const Input* in, int64_t stride, uint64_t length, uint64_t first) {
        uint8_t* to = out + first * width;
        bool fits = true;
        if (stride == 1) {
            uint64_t j = 0;
            if constexpr (std::is_same_v<Input, double> && Encoder::byPacks)
                j = putPacks<Encoder>(to, in, length, scaling, fits);
            for (; j < length; ++j) fits &= Encoder::put(to + j * width, valueOf(in[j]), scaling);
        } else {
            for (uint64_t j = 0; j < length; ++j)
                fits &= Encoder::put(to + j * width, valueOf(in[int64_t(j) * stride]), scaling);
        }
        if constexpr (Encoder::mayFail) {
            if (fits) return;
            uint8_t scratch[8];
            for (uint64_t j = 0; j < length; ++j) {
                const double x = valueOf(in[int64_t(j) * stride]);
                if (!Encoder::put(scratch, x, scaling)) Encoder::refuse(x, type);
            }
        } else {
            (void)fits;
            (void)type;
        }
    });
}

// "bit": element k is bit k mod 8 of byte k div 8 (bit 7 - k mod 8 with
// MsbFirst); any value but 0 sets it. `out` is zero-filled, so padding bits
// stay clear.
template <bool MsbFirst, typename Input>
void encodeBits(const Input* view, const ViewMap& map, uint8_t* out) {
    forStorageRuns(view, map, [&](const Input* in, int64_t stride, uint64_t length, uint64_t first) {
        for (uint64_t j = 0; j < length; ++j) {
            const double x = valueOf(in[int64_t(j) * stride]);
            if (std::isnan(x)) Rcpp::stop("Missing values cannot be stored as bits");
            const uint64_t k = first + j;
            const unsigned shift = MsbFirst ? 7u - unsigned(k & 7) : unsigned(k & 7);
            out[k >> 3] |= uint8_t(uint8_t(x != 0) << shift);
        }
    });
}

// complex64 and complex128: the real part, then the imaginary part, each
// byte-reversed on its own with Swap; never scaled, never refused.
template <StoredType Type, bool Swap>
void encodeComplex(const Rcomplex* view, const ViewMap& map, uint8_t* out) {
    using Part = typename StoredTraits<Type>::Part;
    using Bits = typename StoredTraits<Type>::Bits;
    constexpr uint64_t width = 2 * sizeof(Part);
    forStorageRuns(view, map, [&](const Rcomplex* in, int64_t stride, uint64_t length, uint64_t first) {
        uint8_t* to = out + first * width;
        for (uint64_t j = 0; j < length; ++j) {
            const Rcomplex z = in[int64_t(j) * stride];
            storePart<Bits, Swap>(to + j * width, bitCast<Bits>(Part(z.r)));
            storePart<Bits, Swap>(to + j * width + sizeof(Part), bitCast<Bits>(Part(z.i)));
        }
    });
}

// ---- dispatch -------------------------------------------------------------

// The encoder family of each of the nine types that read doubles.
template <StoredType Type, bool Scaled, bool Swap>
using EncoderOf = std::conditional_t<Type == StoredType::Float32 || Type == StoredType::Float64,
                                     RealEncoder<Type, Scaled, Swap>, IntegerEncoder<Type, Scaled, Swap>>;

template <StoredType Type, typename Input>
void encodeTyped(const Input* view, const ViewMap& map, uint8_t* out, bool scaled, bool swap, const Scaling& scaling,
                 const std::string& type) {
    // One-byte elements have no byte order: no loop of their own for swap.
    constexpr bool swappable = sizeof(typename StoredTraits<Type>::Part) > 1;
    if (scaled) {
        if (swappable && swap) return encodeElements<EncoderOf<Type, true, swappable>>(view, map, out, scaling, type);
        return encodeElements<EncoderOf<Type, true, false>>(view, map, out, scaling, type);
    }
    if (swappable && swap) return encodeElements<EncoderOf<Type, false, swappable>>(view, map, out, scaling, type);
    return encodeElements<EncoderOf<Type, false, false>>(view, map, out, scaling, type);
}

template <typename Input>
void encodeValues(StoredType code, const Input* view, const ViewMap& map, uint8_t* out, bool scaled, bool swap,
                  const Scaling& scaling, const std::string& type) {
    switch (code) {
    case StoredType::Int8: return encodeTyped<StoredType::Int8>(view, map, out, scaled, swap, scaling, type);
    case StoredType::UInt8: return encodeTyped<StoredType::UInt8>(view, map, out, scaled, swap, scaling, type);
    case StoredType::Int16: return encodeTyped<StoredType::Int16>(view, map, out, scaled, swap, scaling, type);
    case StoredType::UInt16: return encodeTyped<StoredType::UInt16>(view, map, out, scaled, swap, scaling, type);
    case StoredType::Int32: return encodeTyped<StoredType::Int32>(view, map, out, scaled, swap, scaling, type);
    case StoredType::UInt32: return encodeTyped<StoredType::UInt32>(view, map, out, scaled, swap, scaling, type);
    case StoredType::Int64: return encodeTyped<StoredType::Int64>(view, map, out, scaled, swap, scaling, type);
    case StoredType::Float32: return encodeTyped<StoredType::Float32>(view, map, out, scaled, swap, scaling, type);
    default: return encodeTyped<StoredType::Float64>(view, map, out, scaled, swap, scaling, type);
    }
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

    // Leaving the values unscaled is exact only for slope 1 and intercept +0:
    // x - (-0) turns -0 into +0.
    const bool scaled = !(slope == 1 && intercept == 0 && !std::signbit(intercept));
    const Scaling scaling{slope, intercept};
    const SEXPTYPE givenType = TYPEOF(data);

    if (code == StoredType::Complex64 || code == StoredType::Complex128) {
        Rcpp::ComplexVector values(coerceVectorGuarded(data, CPLXSXP));
        Rcpp::RawVector result = uninitializedVector<RAWSXP>(bytes);
        if (n == 0) return result;
        const Rcomplex* view = readableElements<Rcomplex>(values);
        uint8_t* out = RAW(result);
        if (code == StoredType::Complex64) {
            if (swap) encodeComplex<StoredType::Complex64, true>(view, map, out);
            else encodeComplex<StoredType::Complex64, false>(view, map, out);
        } else {
            if (swap) encodeComplex<StoredType::Complex128, true>(view, map, out);
            else encodeComplex<StoredType::Complex128, false>(view, map, out);
        }
        return result;
    }

    if (code != StoredType::Bit && givenType == CPLXSXP)
        Rcpp::stop("Complex values can only be stored as complex64 or complex128");
    // Logical and integer data are read as they are, with the values their
    // coercion to double would give; anything else is coerced (or refused).
    const bool asIntegers = givenType == LGLSXP || givenType == INTSXP;
    Rcpp::RObject values(asIntegers ? SEXP(data) : coerceVectorGuarded(data, REALSXP));

    Rcpp::RawVector result = code == StoredType::Bit ? zeroVector<RAWSXP>(bytes) : uninitializedVector<RAWSXP>(bytes);
    if (n == 0) return result;
    uint8_t* out = RAW(result);
    if (code == StoredType::Bit) {
        if (asIntegers) {
            const int* view = readableElements<int>(values);
            if (msbFirst) encodeBits<true>(view, map, out);
            else encodeBits<false>(view, map, out);
        } else {
            const double* view = readableElements<double>(values);
            if (msbFirst) encodeBits<true>(view, map, out);
            else encodeBits<false>(view, map, out);
        }
        return result;
    }
    if (asIntegers) encodeValues(code, readableElements<int>(values), map, out, scaled, swap, scaling, type);
    else encodeValues(code, readableElements<double>(values), map, out, scaled, swap, scaling, type);
    return result;
}
