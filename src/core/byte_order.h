// Little-endian loads and stores of fixed-width values from byte buffers.
// memcpy keeps the accesses free of alignment and aliasing assumptions; the
// compiler turns each into a single load or store.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

namespace kavra {

template <typename T>
inline T loadLittleEndian(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    uint8_t* raw = reinterpret_cast<uint8_t*>(&value);
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
#endif
    return value;
}

template <typename T>
inline void storeLittleEndian(uint8_t* bytes, T value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    uint8_t* raw = reinterpret_cast<uint8_t*>(&value);
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
#endif
    std::memcpy(bytes, &value, sizeof(T));
}

} // namespace kavra
