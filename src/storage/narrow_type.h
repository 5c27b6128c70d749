// The six narrow storage types of packed images, and the rule by which every
// reader turns a stored element into a value.
//
// A packed image is a raw vector of elements of one type, little-endian, in
// storage order. Element s stands for s * slope + intercept; under the
// identity scaling (slope == 1 and intercept == 0, compared exactly) no
// arithmetic is done. A float32 NaN, whatever its bits, stands for NA; the
// integer types have no missing value.
#pragma once

#include "core/rcpp.h"
#include "core/scaling.h"
#include "storage/byte_order.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

namespace kavra {

// The codes are part of the format: never renumber them.
enum class NarrowType : int { Int8 = 0, UInt8 = 1, Int16 = 2, UInt16 = 3, Int32 = 4, Float32 = 5 };

inline NarrowType narrowTypeFromName(const std::string& name) {
    static const char* const names[] = {"int8", "uint8", "int16", "uint16", "int32", "float32"};
    for (int code = 0; code < 6; ++code)
        if (name == names[code]) return NarrowType(code);
    Rcpp::stop("Unknown storage type \"%s\"; expected int8, uint8, int16, uint16, int32 or float32", name);
}

inline int narrowWidth(NarrowType type) {
    switch (type) {
    case NarrowType::Int8: case NarrowType::UInt8: return 1;
    case NarrowType::Int16: case NarrowType::UInt16: return 2;
    default: return 4;
    }
}

// The element type stored for each narrow type, with its two ranges: the
// packing range (clamped by packNarrow) and the assignment range (enforced
// by narrowAssign, mapped onto by calibrateStorage). They differ only for
// int32, whose assignment range starts at -2147483647.
template <NarrowType Type> struct NarrowTraits;
template <> struct NarrowTraits<NarrowType::Int8> {
    using Stored = int8_t;
    static constexpr double packLow = -128, packHigh = 127, assignLow = -128, assignHigh = 127;
};
template <> struct NarrowTraits<NarrowType::UInt8> {
    using Stored = uint8_t;
    static constexpr double packLow = 0, packHigh = 255, assignLow = 0, assignHigh = 255;
};
template <> struct NarrowTraits<NarrowType::Int16> {
    using Stored = int16_t;
    static constexpr double packLow = -32768, packHigh = 32767, assignLow = -32768, assignHigh = 32767;
};
template <> struct NarrowTraits<NarrowType::UInt16> {
    using Stored = uint16_t;
    static constexpr double packLow = 0, packHigh = 65535, assignLow = 0, assignHigh = 65535;
};
template <> struct NarrowTraits<NarrowType::Int32> {
    using Stored = int32_t;
    static constexpr double packLow = -2147483648.0, packHigh = 2147483647.0;
    static constexpr double assignLow = -2147483647.0, assignHigh = 2147483647.0;
};
template <> struct NarrowTraits<NarrowType::Float32> {
    using Stored = float;
    static constexpr double assignLow = -3.4028234663852886e38, assignHigh = 3.4028234663852886e38;
};

// The scaling beside a packed image.
struct NarrowScaling {
    double slope;
    double intercept;
    bool isScaled;  // a NaN slope or intercept counts as scaled

    NarrowScaling(double slopeValue, double interceptValue)
        : slope(slopeValue), intercept(interceptValue), isScaled(isScaling(slopeValue, interceptValue)) {}
};

// Element k of a packed image by the reading rule. Scaled is fixed per call,
// so loops are instantiated for both cases. Safe on worker threads.
template <NarrowType Type, bool Scaled>
inline double readNarrow(const uint8_t* data, uint64_t k, double slope, double intercept) {
    using Stored = typename NarrowTraits<Type>::Stored;
    return storedValue<Scaled>(loadLittleEndian<Stored>(data + k * sizeof(Stored)), slope, intercept);
}

// Calls fn with std::integral_constant<NarrowType, T> for the type at run
// time, so that a routine picks its specialised loop once per call.
template <typename Fn>
decltype(auto) withNarrowType(NarrowType type, Fn&& fn) {
    switch (type) {
    case NarrowType::Int8: return fn(std::integral_constant<NarrowType, NarrowType::Int8>());
    case NarrowType::UInt8: return fn(std::integral_constant<NarrowType, NarrowType::UInt8>());
    case NarrowType::Int16: return fn(std::integral_constant<NarrowType, NarrowType::Int16>());
    case NarrowType::UInt16: return fn(std::integral_constant<NarrowType, NarrowType::UInt16>());
    case NarrowType::Int32: return fn(std::integral_constant<NarrowType, NarrowType::Int32>());
    default: return fn(std::integral_constant<NarrowType, NarrowType::Float32>());
    }
}

} // namespace kavra
