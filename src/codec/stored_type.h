// Stored types: the twelve element encodings of stored image bytes, their
// byte order, and the rule by which a stored element becomes an R value.
//
// A stored image is its elements one after another in storage order, each
// little-endian unless the call swaps them (big-endian; complex elements
// have each of their two parts reversed on its own). "bit" packs eight
// elements into a byte, bit 0 first unless msbFirst.
#pragma once

#include "core/byte_order.h"
#include "core/code_set.h"
#include "core/element_traits.h"
#include "core/rcpp.h"
#include "core/scaling.h"
#include "core/value_types.h"
#include "storage/mask_bits.h"
#include "storage/narrow_type.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

namespace kavra {

// The stored types, in code order: code and name. "bit" comes last: it is
// the one type without an element.
#define KAVRA_STORED_TYPES(X)   \
    X(Int8, "int8")             \
    X(UInt8, "uint8")           \
    X(Int16, "int16")           \
    X(UInt16, "uint16")         \
    X(Int32, "int32")           \
    X(UInt32, "uint32")         \
    X(Int64, "int64")           \
    X(Float32, "float32")       \
    X(Float64, "float64")       \
    X(Complex64, "complex64")   \
    X(Complex128, "complex128") \
    X(Bit, "bit")

// The codes are the library's own (core/code_set.h): stored bytes carry no
// type code, and R names the type.
KAVRA_CODE_SET(StoredType, "stored type", KAVRA_STORED_TYPES);

inline StoredType storedTypeFromName(const std::string& name) {
    const int code = codeOf<StoredType>(name);
    if (code < 0) Rcpp::stop("Unknown stored data type \"%s\"", name);
    return StoredType(code);
}

// The element of one part of each stored type other than "bit", by code:
// complex types hold two parts, real then imaginary.
using StoredElements =
    std::tuple<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, float, double, float, double>;

// The stored types with an element: every code before "bit".
constexpr int kElementStoredTypes = int(std::tuple_size_v<StoredElements>);
static_assert(kElementStoredTypes == codeCount<StoredType> - 1 && int(StoredType::Bit) == kElementStoredTypes &&
                  namesElements<StoredElements>(CodeSet<StoredType>::names),
              "an element for each stored type but the last, bit, in code order, as its name says");

// The largest magnitude of a 64-bit integer that a double holds exactly.
constexpr int64_t kExactDoubleLimit = int64_t(1) << 53;

// What each stored type other than "bit" holds: the C type of one element
// part (Part) and the unsigned type of its bits (Bits), the number of parts,
// whether it is one of the five integer types that read into R integers
// when no scaling applies, and the range of the values that pass between
// the type and R doubles both ways (exactLow to exactHigh): the element's
// range, except that int64 stops at 2^53 either side, where doubles stop
// holding every integer.
template <StoredType Type>
struct StoredTraits : ElementTraits<std::tuple_element_t<size_t(Type), StoredElements>> {
    using Element = ElementTraits<std::tuple_element_t<size_t(Type), StoredElements>>;
    using Part = typename Element::Type;
    using Bits = typename Element::Bits;
    static constexpr int parts = Type == StoredType::Complex64 || Type == StoredType::Complex128 ? 2 : 1;
    static constexpr bool smallInteger = Element::fitsRInteger;
    static constexpr double exactLow = Type == StoredType::Int64 ? -double(kExactDoubleLimit) : Element::low;
    static constexpr double exactHigh = Type == StoredType::Int64 ? double(kExactDoubleLimit) : Element::high;
};

// Calls fn with std::integral_constant<StoredType, T> for a stored type other
// than "bit"; "bit" or an unknown code is an internal error.
template <typename Fn>
decltype(auto) withStoredType(StoredType type, Fn&& fn) {
    return withCode<StoredType, kElementStoredTypes>(type, fn);
}

// Bytes per element; 0 for "bit", whose elements are an eighth of a byte.
inline int storedWidth(StoredType type) {
    if (type == StoredType::Bit) return 0;
    return withStoredType(type, [](auto stored) {
        using Traits = StoredTraits<decltype(stored)::value>;
        return Traits::width * Traits::parts;
    });
}

// The bytes of a stored image of n elements; UINT64_MAX when 64 bits cannot
// count them.
inline uint64_t storedBytes(StoredType type, uint64_t n) {
    if (type == StoredType::Bit) return bitBytes(n);
    uint64_t bytes;
    if (__builtin_mul_overflow(n, uint64_t(storedWidth(type)), &bytes)) return UINT64_MAX;
    return bytes;
}

// The bit of its byte that "bit" element k occupies.
template <bool MsbFirst>
inline unsigned bitShift(uint64_t k) {
    return MsbFirst ? 7u - unsigned(k & 7) : unsigned(k & 7);
}

// Whether the type's elements are those of a narrow storage type (one part
// of the same C type), so that its bytes can be kept as a packed image.
inline bool storedTypeIsNarrow(StoredType type) {
    if (type == StoredType::Bit) return false;
    return withStoredType(type, [](auto stored) {
        using Traits = StoredTraits<decltype(stored)::value>;
        return Traits::parts == 1 && isNarrowElement<typename Traits::Part>;
    });
}

// The conversion settings of one decoding call.
struct ValueConverter {
    bool swap;
    bool isScaled; // a NaN slope or intercept counts as scaled
    double slope;
    double intercept;

    ValueConverter(bool swapBytes, double slopeValue, double interceptValue)
        : swap(swapBytes), isScaled(isScaling(slopeValue, interceptValue)), slope(slopeValue),
          intercept(interceptValue) {}
};

inline uint8_t byteReversed(uint8_t x) { return x; }
inline uint16_t byteReversed(uint16_t x) { return __builtin_bswap16(x); }
inline uint32_t byteReversed(uint32_t x) { return __builtin_bswap32(x); }
inline uint64_t byteReversed(uint64_t x) { return __builtin_bswap64(x); }

// The bits of one element part of sizeof(Bits) bytes, in the host's order.
template <typename Bits, bool Swap>
inline Bits loadPart(const uint8_t* bytes) {
    const Bits bits = loadLittleEndian<Bits>(bytes);
    if constexpr (Swap) return byteReversed(bits);
    return bits;
}

// Stores the bits of one element part, in the order loadPart reads them.
template <typename Bits, bool Swap>
inline void storePart(uint8_t* bytes, Bits bits) {
    if constexpr (Swap) bits = byteReversed(bits);
    storeLittleEndian<Bits>(bytes, bits);
}

template <typename To, typename From>
inline To bitCast(From from) {
    static_assert(sizeof(To) == sizeof(From), "bit casts keep the size");
    To to;
    std::memcpy(&to, &from, sizeof(To));
    return to;
}

// The value rule of one stored type, resolved once per call: Scaled applies
// slope and intercept (never to complex types), Swap reverses the bytes of
// each element part. decode() sets `refused` for an element that has no R
// value (an unscaled int32 -2147483648, a 64-bit integer beyond 2^53); the
// caller calls refuse() once the chunk is decoded.
template <StoredType Type, bool Scaled, bool Swap>
struct ElementRule {
    using Traits = StoredTraits<Type>;
    using Part = typename Traits::Part;
    using Bits = typename Traits::Bits;
    static constexpr bool isComplex = Traits::parts == 2;
    static constexpr bool integerResult = Traits::smallInteger && !Scaled;
    static constexpr int rtype = isComplex ? CPLXSXP : integerResult ? INTSXP : REALSXP;
    static constexpr uint64_t width = sizeof(Part) * Traits::parts;
    static constexpr bool mayRefuse = (Type == StoredType::Int32 && integerResult) || Type == StoredType::Int64;
    using Out = typename Rcpp::traits::storage_type<rtype>::type;

    static_assert(!(isComplex && Scaled), "complex values are never scaled");
    static_assert(!(width == 1 && Swap), "single bytes have no byte order");

    static Part part(const uint8_t* bytes) { return bitCast<Part>(loadPart<Bits, Swap>(bytes)); }

    static Out decode(const uint8_t* bytes, double slope, double intercept, bool& refused) {
        if constexpr (isComplex) {
            (void)slope;
            (void)intercept;
            (void)refused;
            Rcomplex value;
            value.r = double(part(bytes));
            value.i = double(part(bytes + sizeof(Part)));
            return value;
        } else {
            const Part stored = part(bytes);
            if constexpr (integerResult) {
                (void)slope;
                (void)intercept;
                if constexpr (Type == StoredType::Int32) refused |= stored == INT32_MIN;
                else (void)refused;
                return int(stored);
            } else {
                // Compared as integers: 2^53 + 1 as a double would be 2^53.
                if constexpr (Type == StoredType::Int64)
                    refused |= stored < int64_t(Traits::exactLow) || stored > int64_t(Traits::exactHigh);
                else (void)refused;
                return storedValue<Scaled>(stored, slope, intercept);
            }
        }
    }

    [[noreturn]] static void refuse() {
        if constexpr (Type == StoredType::Int64)
            Rcpp::stop("A stored 64-bit integer exceeds 2^53, and cannot be represented exactly as a double");
        else
            Rcpp::stop("The stored value %d cannot be represented as an R integer; read the image as packed instead",
                       int64_t(INT32_MIN));
    }
};

// Calls fn with std::bool_constant<Scaled> and std::bool_constant<Swap> for
// a stored type other than "bit", so that every reader and writer runs a
// loop of its own for each combination. Flags that make no difference for a
// type (swap for one-byte types, scaling for complex types) select no loop
// of their own.
template <StoredType Type, typename Fn>
decltype(auto) withStoredFlags(bool scaled, bool swap, Fn&& fn) {
    constexpr bool scalable = StoredTraits<Type>::parts == 1;
    constexpr bool swappable = sizeof(typename StoredTraits<Type>::Part) > 1;
    const auto withSwap = [&](auto isScaled) -> decltype(auto) {
        if constexpr (swappable) {
            if (swap) return fn(isScaled, std::true_type());
        } else {
            (void)swap;
        }
        return fn(isScaled, std::false_type());
    };
    if constexpr (scalable) {
        return withScaling(scaled, withSwap);
    } else {
        (void)scaled;
        return withSwap(std::false_type());
    }
}

// Calls fn with the ElementRule for a stored type other than "bit", the
// scaling and the byte order.
template <StoredType Type, typename Fn>
decltype(auto) withRuleFlags(bool scaled, bool swap, Fn&& fn) {
    return withStoredFlags<Type>(scaled, swap, [&](auto isScaled, auto isSwapped) -> decltype(auto) {
        return fn(ElementRule<Type, decltype(isScaled)::value, decltype(isSwapped)::value>());
    });
}

template <typename Fn>
decltype(auto) withRule(StoredType type, bool scaled, bool swap, Fn&& fn) {
    return withStoredType(
        type, [&](auto stored) -> decltype(auto) { return withRuleFlags<decltype(stored)::value>(scaled, swap, fn); });
}

// Copies `count` elements of `width` bytes, reversing the bytes of each when
// Swap is set. The element count is whole; trailing bytes are the caller's.
template <int Width, bool Swap>
inline void copyElements(uint8_t* __restrict to, const uint8_t* __restrict from, uint64_t count) {
    if constexpr (!Swap || Width == 1) {
        std::memcpy(to, from, size_t(count) * Width);
    } else {
        using Bits = std::conditional_t<Width == 2, uint16_t, std::conditional_t<Width == 4, uint32_t, uint64_t>>;
        static_assert(sizeof(Bits) == Width, "swapped widths are 2, 4 or 8");
        for (uint64_t k = 0; k < count; ++k) {
            Bits bits;
            std::memcpy(&bits, from + k * Width, Width);
            bits = byteReversed(bits);
            std::memcpy(to + k * Width, &bits, Width);
        }
    }
}

// Copies `count` groups of `width` bytes with each group's bytes reversed,
// for any positive width.
void copyReversedGroups(uint8_t* to, const uint8_t* from, uint64_t count, uint64_t width);

} // namespace kavra
