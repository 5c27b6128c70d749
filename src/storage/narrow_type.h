// The six narrow storage types of packed images, and the rule by which every
// reader turns a stored element into a value.
//
// A packed image is a raw vector of elements of one type, little-endian, in
// storage order. Element s stands for s * slope + intercept; under the
// identity scaling (slope == 1 and intercept == 0, compared exactly) no
// arithmetic is done. A float32 NaN, whatever its bits, stands for NA; the
// integer types have no missing value.
#pragma once

#include "core/byte_order.h"
#include "core/code_set.h"
#include "core/element_traits.h"
#include "core/rcpp.h"
#include "core/scaling.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

namespace kavra {

// The narrow types, in code order: code and name.
#define KAVRA_NARROW_TYPES(X) \
    X(Int8, "int8")           \
    X(UInt8, "uint8")         \
    X(Int16, "int16")         \
    X(UInt16, "uint16")       \
    X(Int32, "int32")         \
    X(Float32, "float32")

// The codes are the library's own (core/code_set.h): packed images travel
// with the type's name.
KAVRA_CODE_SET(NarrowType, "narrow type", KAVRA_NARROW_TYPES);

inline NarrowType narrowTypeFromName(const std::string& name) {
    const int code = codeOf<NarrowType>(name);
    if (code < 0)
        Rcpp::stop("Unknown storage type \"%s\"; expected int8, uint8, int16, uint16, int32 or float32", name);
    return NarrowType(code);
}

// The element of each narrow type, by code.
using NarrowElements = std::tuple<int8_t, uint8_t, int16_t, uint16_t, int32_t, float>;
static_assert(std::tuple_size_v<NarrowElements> == codeCount<NarrowType> &&
                  namesElements<NarrowElements>(CodeSet<NarrowType>::names),
              "one element for each narrow type, in code order, as its name says");

// Whether C is the element of a narrow type.
template <typename C, typename Elements = NarrowElements>
struct IsNarrowElement;
template <typename C, typename... E>
struct IsNarrowElement<C, std::tuple<E...>> : std::bool_constant<(std::is_same_v<C, E> || ...)> {};
template <typename C>
constexpr bool isNarrowElement = IsNarrowElement<C>::value;

// The element stored for each narrow type (Stored), with its two ranges:
// the packing range (clamped by packNarrow) and the assignment range
// (enforced by narrowAssign, mapped onto by calibrateStorage). They are the
// element's range, except that int32's assignment range starts at
// -2147483647.
template <NarrowType Type>
struct NarrowTraits : ElementTraits<std::tuple_element_t<size_t(Type), NarrowElements>> {
    using Element = ElementTraits<std::tuple_element_t<size_t(Type), NarrowElements>>;
    using Stored = typename Element::Type;
    static constexpr double packLow = Element::low, packHigh = Element::high;
    static constexpr double assignLow = Type == NarrowType::Int32 ? Element::low + 1 : Element::low;
    static constexpr double assignHigh = Element::high;
};

// The scaling beside a packed image.
struct NarrowScaling {
    double slope;
    double intercept;
    bool isScaled; // a NaN slope or intercept counts as scaled

    NarrowScaling(double slopeValue, double interceptValue)
        : slope(slopeValue), intercept(interceptValue), isScaled(isScaling(slopeValue, interceptValue)) {}
};

// Element k of a packed image by the reading rule. Scaled is fixed per call,
// so loops are instantiated for both cases. Safe on worker threads.
template <NarrowType Type, bool Scaled>
inline double readNarrow(const uint8_t* data, uint64_t k, double slope, double intercept) {
    using Traits = NarrowTraits<Type>;
    return storedValue<Scaled>(Traits::load(data + k * uint64_t(Traits::width)), slope, intercept);
}

// Calls fn with std::integral_constant<NarrowType, T> for the type at run
// time, so that a routine picks its specialised loop once per call; an
// unknown code is an internal error.
template <typename Fn>
decltype(auto) withNarrowType(NarrowType type, Fn&& fn) {
    return withCode(type, fn);
}

// Bytes per element.
inline int narrowWidth(NarrowType type) {
    return withNarrowType(type, [](auto narrow) { return NarrowTraits<decltype(narrow)::value>::width; });
}

} // namespace kavra
