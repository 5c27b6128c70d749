// The bit rules of location masks, for every reader and writer of masks:
// where a location's bit lies, the low-bit masks, counting and visiting set
// bits, the ordinal arithmetic, and the rule by which a value marks its
// location present.
//
// Location i is bit i % 64 of word i / 64. The functions here work on words
// already read (a mask in a raw vector is read through loadLittleEndian, see
// MaskIndex) or on words the library holds itself, and are inline: the
// inner loops call them per location or per word.
#pragma once

#include "core/rcpp.h"

#include <algorithm>
#include <cstdint>

namespace kavra {

// The words of a mask for `locations` locations: ceil(locations / 64).
inline uint64_t maskWords(uint64_t locations) { return locations / 64 + (locations % 64 != 0); }

// The bytes that `bits` bits take: ceil(bits / 8).
inline uint64_t bitBytes(uint64_t bits) { return bits / 8 + (bits % 8 != 0); }

// The word that holds a location's bit, and the bit within it.
inline uint64_t wordOf(uint64_t location) { return location / 64; }
inline unsigned bitOf(uint64_t location) { return unsigned(location % 64); }

// The first location of word w, whose bit 0 it is.
inline uint64_t firstLocation(uint64_t w) { return w * 64; }

// The locations of word w that lie below `locations` (64 but in a last,
// partial word).
inline uint64_t wordLength(uint64_t w, uint64_t locations) {
    return std::min<uint64_t>(64, locations - firstLocation(w));
}

// The bits below bit `bit` (0 .. 63) of a word.
inline uint64_t bitsBelow(unsigned bit) { return (uint64_t(1) << bit) - 1; }

// The lowest `count` bits (0 .. 64) of a word.
inline uint64_t lowBits(uint64_t count) { return count >= 64 ? ~uint64_t(0) : bitsBelow(unsigned(count)); }

inline bool hasBit(uint64_t word, unsigned bit) { return (word >> bit) & 1u; }

// The set bits of a word. Written out rather than __builtin_popcountll,
// which becomes a library call (__popcountdi2) for processors not known to
// count bits, the baseline this library is built for; these few operations
// run inline in the per-location loops.
inline uint64_t bitCount(uint64_t word) {
    word = word - ((word >> 1) & 0x5555555555555555u);
    word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
    word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return (word * 0x0101010101010101u) >> 56;
}

inline unsigned lowestBit(uint64_t word) { return unsigned(__builtin_ctzll(word)); }

// A location's bit in its word, the word read once, with the set bits of
// the words before it (a prefix count): whether the location is present,
// and its ordinal, the number of present locations before it.
struct MaskBit {
    uint64_t word;
    uint64_t before;
    unsigned bit;

    bool isSet() const { return hasBit(word, bit); }
    uint64_t ordinal() const { return before + bitCount(word & bitsBelow(bit)); }
};

// A location's bit in the words of a mask the library holds itself, in
// native order.
inline bool isSetInWords(const uint64_t* words, uint64_t location) {
    return hasBit(words[wordOf(location)], bitOf(location));
}
inline void setInWords(uint64_t* words, uint64_t location) {
    words[wordOf(location)] |= uint64_t(1) << bitOf(location);
}

// A location's bit in the bytes of a mask vector: bit i % 8 of byte i / 8,
// the same bit as in the little-endian word.
inline bool isSetInBytes(const uint8_t* bytes, uint64_t location) {
    return (bytes[location / 8] >> (location % 8)) & 1u;
}
inline void setInBytes(uint8_t* bytes, uint64_t location) { bytes[location / 8] |= uint8_t(1u << (location % 8)); }

// The word whose bit j is present(j), a bool, for j below length (at most
// 64).
template <typename Present>
inline uint64_t bitsWhere(uint64_t length, Present&& present) {
    uint64_t bits = 0;
    for (uint64_t j = 0; j < length; ++j) bits |= uint64_t(present(j)) << j;
    return bits;
}

// Runs fn(bit) for the set bits of a word, in ascending order.
template <typename Fn>
inline void forEachSetBit(uint64_t bits, Fn&& fn) {
    for (; bits != 0; bits &= bits - 1) fn(lowestBit(bits));
}

// Runs fn(position) for the set bits among positions first .. end - 1, in
// ascending order, word(w) reading word w.
template <typename Word, typename Fn>
inline void forSetBits(Word&& word, uint64_t first, uint64_t end, Fn&& fn) {
    if (first >= end) return;
    const uint64_t firstWord = wordOf(first), lastWord = wordOf(end - 1);
    for (uint64_t w = firstWord; w <= lastWord; ++w) {
        uint64_t bits = word(w);
        if (w == firstWord) bits &= ~bitsBelow(bitOf(first));
        if (w == lastWord) bits &= lowBits(end - firstLocation(w));
        const uint64_t base = firstLocation(w);
        forEachSetBit(bits, [&fn, base](unsigned bit) { fn(base + bit); });
    }
}

// The presence rule: whether a value marks its location present. Integers
// (logical ones included) when not 0, so NA does; doubles when they do not
// compare equal to 0, so every NaN (NA included) does and -0.0 does not;
// complex values when either part does by the double rule.
inline bool isNonZero(int x) { return x != 0; }
inline bool isNonZero(double x) { return x != 0; }
inline bool isNonZero(const Rcomplex& x) { return x.r != 0 || x.i != 0; }

} // namespace kavra
