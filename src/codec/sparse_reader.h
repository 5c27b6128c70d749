// The sparse route of the decoder: the values of the present locations of
// the requested volumes, with their location mask.
//
// Each distinct requested volume is read once, in ascending order, the gap
// before it passed with one skip, in chunks of at most kChunkBytes. A
// location is present when the caller's mask (one volume in view order)
// says so, or, without a mask, when any requested volume holds a value
// there that is not zero. The mask bits are in storage order; the value
// that request i yields at the present location of ordinal r is element
// i + R * r of the values, R being the number of requests.
#pragma once

#include "codec/dense_readers.h"
#include "codec/input.h"
#include "codec/stored_type.h"
#include "codec/volumes.h"
#include "core/array_model.h"
#include "storage/formats.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace kavra {

namespace sparse_reading {

inline uint64_t countBits(const std::vector<uint64_t>& words) {
    uint64_t count = 0;
    for (uint64_t word : words) count += bitCount(word);
    return count;
}

// The dims of the values vector form an R integer vector.
inline void checkDimension(uint64_t count, const char* what) {
    if (count > uint64_t(INT_MAX)) Rcpp::stop("The sparse result has more %s than an R dimension can count", what);
}

// The mask bits as the raw vector of the result.
inline Rcpp::RawVector maskVector(const std::vector<uint64_t>& words) {
    Rcpp::RawVector mask = zeroVector<RAWSXP>(uint64_t(words.size()) * 8);
    uint8_t* bytes = RAW(mask);
    for (size_t w = 0; w < words.size(); ++w) storeLittleEndian<uint64_t>(bytes + w * 8, words[w]);
    return mask;
}

template <int RTYPE>
Rcpp::List sparseResult(const std::vector<uint64_t>& words, Rcpp::Vector<RTYPE>& values, uint64_t requests,
                        uint64_t kept) {
    Rcpp::RawVector mask = maskVector(words);
    Rcpp::IntegerVector dim = uninitializedVector<INTSXP>(2);
    dim[0] = int(requests);
    dim[1] = int(kept);
    setAttributeGuarded(values, R_DimSymbol, dim);
    return Rcpp::List::create(Rcpp::Named("mask") = mask, Rcpp::Named("values") = values);
}

// Reads the requested volumes front to back and hands each chunk to
// chunkFn(g, bytes, first, count), g indexing selection.groups: the stored bytes of the volume's
// storage positions first .. first + count - 1. The chunk's raw vector is
// released before the reader is asked for the next.
template <class Rule, typename ChunkFn>
void readGroups(InputCallbacks& callbacks, uint64_t n, const VolumeGroups& selection, ChunkFn&& chunkFn) {
    if (n == 0) return;
    constexpr uint64_t perCall = kChunkBytes / Rule::width;
    static_assert(perCall % 64 == 0, "every chunk but a volume's last holds whole mask words");
    uint64_t next = 0;
    for (size_t g = 0; g < selection.groups.size(); ++g) {
        const VolumeGroup& group = selection.groups[g];
        // The volume numbers have been checked against the volume count and
        // the stored size, so the gap cannot overflow.
        const uint64_t gap = (group.volume - next) * n * Rule::width;
        if (gap != 0) skipBytes(callbacks, gap);
        for (uint64_t done = 0; done < n;) {
            const uint64_t c = std::min(n - done, perCall);
            {
                Rcpp::RawVector chunk = readExact(callbacks, c * Rule::width);
                chunkFn(g, static_cast<const uint8_t*>(RAW(chunk)), done, c);
            }
            done += c;
        }
        next = group.volume + 1;
    }
}

// The mask argument (one volume in view order) as bits in storage order.
inline std::vector<uint64_t> bitsFromLogical(const Rcpp::LogicalVector& logical, const ViewMap& volumeMap) {
    const uint64_t n = volumeMap.size();
    std::vector<uint64_t> words(maskWords(n), 0);
    if (n == 0) return words;
    const int* present = readableData<int>(logical) + volumeMap.viewBase;
    OffsetWalker walker = coalescedWalker(volumeMap.storageDim, volumeMap.storageToView);
    uint64_t k = 0;
    walker.forRuns(n, [&](int64_t offset, int64_t stride, uint64_t length) {
        const int* in = present + offset;
        for (uint64_t t = 0; t < length; ++t, ++k)
            if (in[int64_t(t) * stride] != 0) setInWords(words.data(), k);
    });
    return words;
}

// Path with a mask: the values vector is allocated at its final size before
// anything is read, and only the elements at present locations are decoded
// (and so only they can be refused).
template <class Rule>
Rcpp::List readMasked(InputCallbacks& callbacks, const ValueConverter& converter, const ViewMap& volumeMap,
                      const VolumeGroups& selection, SEXP mask) {
    using Out = typename Rule::Out;
    const uint64_t n = volumeMap.size();
    const uint64_t requests = selection.requestCount;
    Rcpp::LogicalVector logical(coerceVectorGuarded(mask, LGLSXP));
    if (uint64_t(logical.size()) < n)
        Rcpp::stop("The mask has %d elements, fewer than the %d locations of one volume", uint64_t(logical.size()), n);
    const std::vector<uint64_t> words = bitsFromLogical(logical, volumeMap);
    const uint64_t kept = countBits(words);
    checkDimension(kept, "present locations");

    // Every slot is written: each request belongs to one group, and each
    // present location of that group's volume is stored.
    Rcpp::Vector<Rule::rtype> values = uninitializedVector<Rule::rtype>(resultLength(requests, kept));
    Out* data = writableData<Out>(values);
    const double slope = converter.slope, intercept = converter.intercept;
    uint64_t ordinal = 0; // of the next present location of the volume being read
    readGroups<Rule>(callbacks, n, selection, [&](size_t g, const uint8_t* bytes, uint64_t first, uint64_t count) {
        const VolumeGroup& group = selection.groups[g];
        if (first == 0) ordinal = 0;
        bool refused = false;
        const uint64_t* positions = group.positions.data();
        const size_t copies = group.positions.size();
        const auto word = [&](uint64_t w) { return words[w]; };
        if (copies == 1) {
            Out* out = data + positions[0];
            forSetBits(word, first, first + count, [&](uint64_t k) {
                out[requests * ordinal++] = Rule::decode(bytes + (k - first) * Rule::width, slope, intercept, refused);
            });
        } else {
            forSetBits(word, first, first + count, [&](uint64_t k) {
                const Out value = Rule::decode(bytes + (k - first) * Rule::width, slope, intercept, refused);
                Out* column = data + requests * ordinal++;
                for (size_t p = 0; p < copies; ++p) column[positions[p]] = value;
            });
        }
        if constexpr (Rule::mayRefuse) {
            if (refused) Rule::refuse();
        } else {
            (void)refused;
        }
    });
    return sparseResult<Rule::rtype>(words, values, requests, kept);
}

// What one requested volume contributed without a mask: its non-zero
// elements as bits in storage order, and their values in that order in
// blocks of at most 8 MiB, each allocated at its exact size, so that the
// scatter can release them as it goes.
template <typename Out>
struct VolumeEntries {
    static constexpr uint64_t kBlockValues = (uint64_t(8) << 20) / sizeof(Out);
    std::vector<uint64_t> words;
    std::vector<std::unique_ptr<Out[]>> blocks;
    std::vector<uint64_t> blockSizes;
};

// The values of one volume's entries in order, each block released once
// it has been taken.
template <typename Out>
struct EntryCursor {
    VolumeEntries<Out>* volume;
    size_t block = 0;
    uint64_t within = 0;

    Out next() {
        if (within == volume->blockSizes[block]) {
            volume->blocks[block].reset();
            ++block;
            within = 0;
        }
        return volume->blocks[block][within++];
    }
};

// Path without a mask: the present locations are known only after the last
// volume, so the non-zero values are collected compactly (a bit per
// location and the values themselves, stored once however often their
// volume was requested) and scattered once into the values vector.
template <class Rule>
Rcpp::List readUnmasked(InputCallbacks& callbacks, const ValueConverter& converter, const ViewMap& volumeMap,
                        const VolumeGroups& selection) {
    using Out = typename Rule::Out;
    using Entries = VolumeEntries<Out>;
    const uint64_t n = volumeMap.size();
    const uint64_t requests = selection.requestCount;
    const uint64_t wordCount = maskWords(n);
    const double slope = converter.slope, intercept = converter.intercept;

    std::vector<Entries> entries(selection.groups.size());
    readGroups<Rule>(callbacks, n, selection, [&](size_t g, const uint8_t* bytes, uint64_t first, uint64_t count) {
        Entries& volume = entries[g];
        if (volume.words.empty()) volume.words.assign(wordCount, 0);
        // First pass: every element decoded and tested, checks included, the
        // bits of 64 elements gathered before they are stored. Chunks start
        // on a word (see readGroups).
        bool refused = false;
        uint64_t nonZero = 0;
        uint64_t* words = volume.words.data() + wordOf(first);
        for (uint64_t w = 0; w < maskWords(count); ++w) {
            const uint8_t* in = bytes + firstLocation(w) * Rule::width;
            const uint64_t bits = bitsWhere(wordLength(w, count), [&](uint64_t b) {
                return isNonZero(Rule::decode(in + b * Rule::width, slope, intercept, refused));
            });
            words[w] = bits;
            nonZero += bitCount(bits);
        }
        if constexpr (Rule::mayRefuse) {
            if (refused) Rule::refuse();
        } else {
            (void)refused;
        }
        // Second pass: the non-zero values into blocks of their number.
        bool ignored = false;
        uint64_t k = first;
        for (uint64_t left = nonZero; left > 0;) {
            const uint64_t size = std::min(left, Entries::kBlockValues);
            std::unique_ptr<Out[]> block(new Out[size]);
            adviseHugePages(block.get(), size_t(size) * sizeof(Out));
            for (uint64_t filled = 0; filled < size; ++k) {
                if (!isSetInWords(volume.words.data(), k)) continue;
                block[filled++] = Rule::decode(bytes + (k - first) * Rule::width, slope, intercept, ignored);
            }
            volume.blocks.push_back(std::move(block));
            volume.blockSizes.push_back(size);
            left -= size;
        }
    });

    std::vector<uint64_t> present(wordCount, 0);
    for (const Entries& volume : entries)
        if (!volume.words.empty())
            for (uint64_t w = 0; w < wordCount; ++w) present[w] |= volume.words[w];
    const uint64_t kept = countBits(present);
    checkDimension(kept, "present locations");

    // Location by location, so that the values vector is written front to
    // back while the entries are released behind the cursors: every slot is
    // written, a volume whose value counted as zero giving zero.
    Rcpp::Vector<Rule::rtype> values = uninitializedVector<Rule::rtype>(resultLength(requests, kept));
    Out* column = writableData<Out>(values);
    std::vector<EntryCursor<Out>> cursors;
    for (Entries& volume : entries) cursors.push_back(EntryCursor<Out>{&volume});
    const size_t groupCount = selection.groups.size();
    for (uint64_t w = 0; w < wordCount; ++w) {
        forEachSetBit(present[w], [&](unsigned bit) {
            for (size_t g = 0; g < groupCount; ++g) {
                const Out value = hasBit(entries[g].words[w], bit) ? cursors[g].next() : Out{};
                for (uint64_t position : selection.groups[g].positions) column[position] = value;
            }
            column += requests;
        });
    }
    return sparseResult<Rule::rtype>(present, values, requests, kept);
}

} // namespace sparse_reading

template <class Rule>
SEXP readSparse(InputCallbacks& callbacks, const ValueConverter& converter, const ViewMap& volumeMap,
                const VolumeGroups& selection, SEXP mask) {
    sparse_reading::checkDimension(selection.requestCount, "requested volumes");
    if (Rf_isNull(mask)) return sparse_reading::readUnmasked<Rule>(callbacks, converter, volumeMap, selection);
    return sparse_reading::readMasked<Rule>(callbacks, converter, volumeMap, selection, mask);
}

} // namespace kavra
