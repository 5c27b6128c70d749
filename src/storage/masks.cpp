// Location masks: the rank index, and the routines on masks alone (count,
// conversion to and from logical vectors, union and intersection).
#include "core/array_model.h"
#include "storage/arguments.h"
#include "storage/formats.h"
#include "storage/routines.h"

namespace kavra {

// Rounds up to whole words: 65 locations take 2 words, so 16 bytes.
Rcpp::RawVector emptyMask(uint64_t spatialSize) { return zeroVector<RAWSXP>(maskWords(spatialSize) * 8); }

MaskIndex::MaskIndex(const Rcpp::RawVector& mask, uint64_t locations)
    : bytes(RAW(mask)), spatialSize(locations), setCount(0) {
    const uint64_t nWords = maskWords(locations);
    // The division drops a partial word: 15 bytes count as one word, which is enough for 64
    // locations but not for 65.
    if (uint64_t(mask.size()) / 8 < nWords) Rcpp::stop("Mask is too short for an image with %d locations", locations);
    prefix.resize(nWords + 1);
    uint64_t running = 0;
    for (uint64_t w = 0; w < nWords; ++w) {
        // Stored before this word's bits are added, so the entry leaves them out: words with 3 and
        // 5 set bits give prefix 0, 3, 8.
        prefix[w] = running;
        running += bitCount(word(w));
    }
    prefix[nWords] = running;
    setCount = running;
}

} // namespace kavra

using namespace kavra;

double maskCount(Rcpp::RawVector mask, double spatialSize) {
    // The index counts whole words, so the bits past the last location must be zero for the count
    // to be that of the locations.
    const MaskIndex index(mask, countArgument(spatialSize, "Spatial size"));
    return double(index.setCount);
}

Rcpp::LogicalVector maskToLogical(Rcpp::RawVector mask, double spatialSize) {
    const uint64_t n = countArgument(spatialSize, "Spatial size");
    // Only the bytes that hold the n locations are read; the mask need not
    // hold whole words, but it must hold those bytes.
    if (uint64_t(mask.size()) < bitBytes(n)) Rcpp::stop("Mask is too short for an image with %d locations", n);
    Rcpp::LogicalVector out = uninitializedVector<LGLSXP>(n);
    const uint8_t* bytes = RAW(mask);
    int* flags = LOGICAL(out);
    // Whole bytes go eight flags at a time and the rest bit by bit: for n = 13 the first loop
    // fills flags 0 to 7 and the second 8 to 12, leaving the last three bits of byte 1 unread.
    const uint64_t whole = n / 8;
    for (uint64_t b = 0; b < whole; ++b) {
        const unsigned byte = bytes[b];
        int* into = flags + 8 * b;
        for (unsigned bit = 0; bit < 8; ++bit) into[bit] = int(hasBit(byte, bit));
    }
    for (uint64_t i = whole * 8; i < n; ++i) flags[i] = int(isSetInBytes(bytes, i));
    return out;
}

Rcpp::RawVector maskFromLogical(Rcpp::LogicalVector mask) {
    const uint64_t n = uint64_t(mask.size());
    Rcpp::RawVector out = emptyMask(n);
    const int* flags = LOGICAL(mask);
    uint8_t* bytes = RAW(out);
    for (uint64_t w = 0; w < maskWords(n); ++w) {
        const int* word = flags + firstLocation(w);
        // NA_LOGICAL is a nonzero int and would pass for a set bit. The flag gathers any NA over
        // the word's locations, and the check comes before the word is stored.
        bool missing = false;
        const uint64_t bits = bitsWhere(wordLength(w, n), [&](uint64_t j) {
            missing |= word[j] == NA_LOGICAL;
            return word[j] != 0;
        });
        if (missing) Rcpp::stop("Mask must not contain missing values");
        storeLittleEndian<uint64_t>(bytes + 8 * w, bits);
    }
    return out;
}

Rcpp::RawVector maskCombine(Rcpp::RawVector mask1, Rcpp::RawVector mask2, std::string operation) {
    // The lengths compared are in bytes, the only size known here; 60 and 64 locations both take 8
    // bytes.
    if (mask1.size() != mask2.size()) Rcpp::stop("Masks describe images of different sizes");
    const uint64_t n = uint64_t(mask1.size());
    // Every byte is written once the operation is known.
    Rcpp::RawVector out = uninitializedVector<RAWSXP>(n);
    const uint8_t* a = RAW(mask1);
    const uint8_t* b = RAW(mask2);
    uint8_t* c = RAW(out);
    if (operation == "union") {
        // Location i has the same byte and bit in both masks, so combining bytes needs no word
        // access and no regard to byte order.
        for (uint64_t i = 0; i < n; ++i) c[i] = uint8_t(a[i] | b[i]);
    } else if (operation == "intersection") {
        for (uint64_t i = 0; i < n; ++i) c[i] = uint8_t(a[i] & b[i]);
    } else {
        Rcpp::stop("Masks can be combined by \"union\" or \"intersection\", not \"%s\"", operation);
    }
    return out;
}
