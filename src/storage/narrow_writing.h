// The rules by which writers turn a value into a stored element of a narrow
// type.
//
// A value x is stored through the quotient q = (x - intercept) / slope (a
// subtraction, then a division; skipped under the identity scaling, where q
// is x exactly). The integer types store nearbyint(q) (halves to even in the
// default rounding mode; packing computes it inline, see roundedWhole); float32 stores q rounded to single precision. A
// missing value is 0 in the integer types and the quiet NaN 0x7fc00000 in
// float32.
//
// Two writers differ on values outside a type: a whole vector is packed with
// clamping into the packing range, a single assigned element is refused when
// it leaves the assignment range (for int32 they differ at the low end).
#pragma once

#include "core/byte_order.h"
#include "core/cpu_features.h"
#include "storage/narrow_type.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kavra {

// The quotient of the writing rules, in place of x: a double, or a pack of
// doubles (see core/cpu_features.h) lane by lane. Scaled is fixed per call.
template <bool Scaled, typename Value>
__attribute__((always_inline)) inline void toNarrowQuotient(Value& x, double slope, double intercept) {
    if constexpr (Scaled) {
        const Value difference = x - intercept;
        x = difference / slope;
    } else {
        (void)slope;
        (void)intercept;
    }
}

template <bool Scaled>
inline double narrowQuotient(double x, double slope, double intercept) {
    toNarrowQuotient<Scaled>(x, slope, intercept);
    return x;
}

// The stored element for a missing value.
template <NarrowType Type>
inline typename NarrowTraits<Type>::Stored missingElement() {
    using Stored = typename NarrowTraits<Type>::Stored;
    if constexpr (Type == NarrowType::Float32) {
        const uint32_t quietNaN = 0x7fc00000u;
        float value;
        std::memcpy(&value, &quietNaN, sizeof value);
        return value;
    } else {
        return Stored(0);
    }
}

// The integer element of a rounded quotient r that lies in the type's range,
// or is NaN: a NaN converts to the integer-indefinite pattern 0x80000000 of
// the hardware conversion, of which the type keeps its low bytes (0 for the
// 8- and 16-bit types, -2147483648 for int32). The pattern is spelled out,
// since converting a NaN to an integer is undefined in C++.
template <NarrowType Type>
inline typename NarrowTraits<Type>::Stored integerElement(double r) {
    using Stored = typename NarrowTraits<Type>::Stored;
    if (std::isnan(r)) {
        if constexpr (sizeof(Stored) == 4) return Stored(INT32_MIN);
        return Stored(0);
    }
    return Stored(int64_t(r));
}

// nearbyint(q) for |q| < 2^52, in every rounding mode, with plain
// arithmetic that the compiler keeps inline: adding 2^52 of q's sign leaves
// no fraction bits, so the addition rounds q to a whole number as nearbyint
// does, and the subtraction is exact. From 2^52 on the result stays at 2^52
// or beyond (of q's sign), an infinity stays infinite and a NaN stays NaN,
// so that clamping into any narrow range gives what it gives nearbyint(q).
inline double roundedWhole(double q) {
    const double shift = std::copysign(4503599627370496.0, q);
    const double moved = q + shift;
    return moved - shift;
}

// roundedWhole on every lane of a pack, in place: the 2^52 takes each
// lane's sign from its bits.
template <typename Pack>
__attribute__((always_inline)) inline void roundWholeLanes(Pack& q) {
    typedef typename LanesOf<Pack, int64_t>::Type Bits;
    const Pack zero = {};
    const Pack shift = Pack(Bits(zero + 4503599627370496.0) | (Bits(q) & INT64_MIN));
    const Pack moved = q + shift;
    q = moved - shift;
}

// The stored integer element of the quotient q: rounded to a whole number,
// clamped into the packing range, and a NaN given the pattern of
// integerElement without converting a NaN.
template <NarrowType Type>
inline typename NarrowTraits<Type>::Stored packedInteger(double q) {
    using Stored = typename NarrowTraits<Type>::Stored;
    constexpr double low = NarrowTraits<Type>::packLow, high = NarrowTraits<Type>::packHigh;
    constexpr double nanElement = sizeof(Stored) == 4 ? double(INT32_MIN) : 0.0;
    double r = roundedWhole(q);
    r = std::isless(r, low) ? low : r;
    r = std::isgreater(r, high) ? high : r;
    r = std::isunordered(r, r) ? nanElement : r;
    return Stored(int32_t(r));
}

// Packing: the element that stores the present value x, clamped into the
// packing range (float32: rounded to single precision, infinite beyond it).
template <NarrowType Type, bool Scaled>
inline typename NarrowTraits<Type>::Stored packElement(double x, double slope, double intercept) {
    using Stored = typename NarrowTraits<Type>::Stored;
    const double q = narrowQuotient<Scaled>(x, slope, intercept);
    if constexpr (Type == NarrowType::Float32) {
        return Stored(q);
    } else {
        return packedInteger<Type>(q);
    }
}

// Assignment: stores the present value x into `element` and returns true, or
// returns false when it lies outside the assignment range. A NaN quotient
// (a NaN scaling, or a zero slope at x == intercept) is stored, not refused.
template <NarrowType Type>
inline bool assignElement(double x, double slope, double intercept, typename NarrowTraits<Type>::Stored& element) {
    using Stored = typename NarrowTraits<Type>::Stored;
    const double q = narrowQuotient<true>(x, slope, intercept);
    if constexpr (Type == NarrowType::Float32) {
        if (q < NarrowTraits<Type>::assignLow || q > NarrowTraits<Type>::assignHigh) return false;
        element = Stored(q);
    } else {
        const double r = std::nearbyint(q);
        if (r < NarrowTraits<Type>::assignLow || r > NarrowTraits<Type>::assignHigh) return false;
        element = integerElement<Type>(r);
    }
    return true;
}

// Stores element k of a packed image.
template <NarrowType Type>
inline void writeNarrow(uint8_t* data, uint64_t k, typename NarrowTraits<Type>::Stored element) {
    using Stored = typename NarrowTraits<Type>::Stored;
    storeLittleEndian<Stored>(data + k * sizeof(Stored), element);
}

} // namespace kavra
