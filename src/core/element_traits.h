// The element types of stored bytes, in one table that the narrow storage
// types of packed images and the stored types of the codec both draw on:
// each subsystem names and numbers them its own way, takes width, range,
// signedness and the little-endian load and store from here, and checks its
// names against its elements with namesElements.
#pragma once

#include "core/byte_order.h"
#include "core/rcpp.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kavra {

template <typename C>
struct ElementTraits {
    static_assert(std::is_arithmetic_v<C>, "stored elements are integers or floating-point numbers");

    using Type = C;
    // The unsigned integer of the same width, for byte swaps and bit casts.
    using Bits = std::conditional_t<
        sizeof(C) == 1, uint8_t,
        std::conditional_t<sizeof(C) == 2, uint16_t, std::conditional_t<sizeof(C) == 4, uint32_t, uint64_t>>>;

    static constexpr int width = int(sizeof(C));
    static constexpr bool isInteger = std::is_integral_v<C>;
    static constexpr bool isSigned = std::is_signed_v<C>;
    // The range of values as doubles (the finite range for floating types).
    static constexpr double low =
        isInteger ? double(std::numeric_limits<C>::lowest()) : -double(std::numeric_limits<C>::max());
    static constexpr double high = double(std::numeric_limits<C>::max());
    // Whether every value is an R integer, or would be but for int32's lowest
    // (R's NA): the integers of up to 32 bits, except uint32.
    static constexpr bool fitsRInteger = isInteger && (width < 4 || (width == 4 && isSigned));

    static C load(const uint8_t* bytes) { return loadLittleEndian<C>(bytes); }
    static void store(uint8_t* bytes, C value) { storeLittleEndian<C>(bytes, value); }
};

namespace detail {

// The number after `kind` in a type name ("int16": 16 after "int"), or -1.
constexpr int bitsAfter(std::string_view name, std::string_view kind) {
    if (name.size() <= kind.size() || name.substr(0, kind.size()) != kind) return -1;
    int bits = 0;
    for (const char digit : name.substr(kind.size())) {
        if (digit < '0' || digit > '9') return -1;
        bits = bits * 10 + (digit - '0');
    }
    return bits;
}

} // namespace detail

// Whether a type name says C, as every subsystem spells its names: "int" or
// "uint" and the bits of an integer, "float" and the bits of a real, or
// "complex" and the bits of two parts C (real, then imaginary).
template <typename C>
constexpr bool isNamedElement(std::string_view name) {
    using Traits = ElementTraits<C>;
    const int bits = 8 * Traits::width;
    if constexpr (Traits::isInteger) return detail::bitsAfter(name, Traits::isSigned ? "int" : "uint") == bits;
    else return detail::bitsAfter(name, "float") == bits || detail::bitsAfter(name, "complex") == 2 * bits;
}

namespace detail {

template <typename Elements, size_t... I>
constexpr bool namesElements(const char* const* names, std::index_sequence<I...>) {
    return (isNamedElement<std::tuple_element_t<I, Elements>>(names[I]) && ...);
}

} // namespace detail

// Whether names[0], names[1], ... say the elements of the tuple Elements, in
// order: a table of elements by code, checked with this against the names
// of its code set (and its size against their count), can be neither short
// nor out of order.
template <typename Elements>
constexpr bool namesElements(const char* const* names) {
    return detail::namesElements<Elements>(names, std::make_index_sequence<std::tuple_size_v<Elements>>());
}

} // namespace kavra
