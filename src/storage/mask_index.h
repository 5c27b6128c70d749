// The location mask and its rank index.
//
// A mask for n locations is a raw vector of ceil(n / 64) * 8 bytes: location
// i is bit i % 8 of byte i / 8, that is bit i % 64 of the little-endian word
// i / 64. The rank (ordinal) of a location is the number of present
// locations before it, answered in constant time from per-word prefix counts.
#pragma once

#include "core/byte_order.h"
#include "core/rcpp.h"
#include "storage/mask_bits.h"

#include <cstdint>
#include <vector>

namespace kavra {

// A new, zero-filled mask for spatialSize locations.
Rcpp::RawVector emptyMask(uint64_t spatialSize);

struct MaskIndex {
    const uint8_t* bytes;         // borrowed from the R raw vector, read a word at a time
    std::vector<uint64_t> prefix; // prefix[w]: set bits in words 0 .. w - 1
    uint64_t spatialSize;
    uint64_t setCount;

    // Refuses a mask shorter than the format length for spatialSize
    // locations; a longer one is accepted and only its first words used.
    MaskIndex(const Rcpp::RawVector& mask, uint64_t locations);

    uint64_t word(uint64_t w) const { return loadLittleEndian<uint64_t>(bytes + 8 * w); }

    bool isSet(uint64_t location) const { return hasBit(word(wordOf(location)), bitOf(location)); }

    // The location's word read once, for both isSet() and ordinal().
    MaskBit bitAt(uint64_t location) const {
        const uint64_t w = wordOf(location);
        return MaskBit{word(w), prefix[w], bitOf(location)};
    }

    uint64_t ordinal(uint64_t location) const { return bitAt(location).ordinal(); }
};

} // namespace kavra
