/*
 * Builds zero-filled masks of whole 64-bit words and fills the rank index with one pass of bit
 * counts, once the raw vector is known to hold enough words.
 */
#include "storage/mask_index.h"

#include "core/fresh_vector.h"

namespace kavra {

Rcpp::RawVector emptyMask(uint64_t spatialSize) { return zeroVector<RAWSXP>(maskWords(spatialSize) * 8); }

MaskIndex::MaskIndex(const Rcpp::RawVector& mask, uint64_t locations)
    : words(reinterpret_cast<const uint64_t*>(RAW(mask))), spatialSize(locations), setCount(0) {
    const uint64_t nWords = maskWords(locations);
    if (uint64_t(mask.size()) / 8 < nWords)
        Rcpp::stop("Mask is too short for an image with %d locations", locations);
    prefix.resize(nWords + 1);
    uint64_t running = 0;
    for (uint64_t w = 0; w < nWords; ++w) {
        prefix[w] = running;
        running += uint64_t(__builtin_popcountll(word(w)));
    }
    // The extra last entry is the total, so even zero locations leave one entry, 0.
    prefix[nWords] = running;
    setCount = running;
}

} // namespace kavra
