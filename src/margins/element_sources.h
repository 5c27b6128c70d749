// Element sources: read the element at a storage offset from a dense R
// vector, from packed narrow values or from a sparse image.
//
// A source is a small read-only record over memory that R owns. It is built
// on R's thread, after every length it will be read against has been
// checked, and is then read concurrently by worker threads: nothing here
// checks anything, allocates, or calls R.
//
// The reductions see every element as a double that is NaN exactly when the
// element is missing: NA_integer_ in logical and integer data, any NaN in
// double data or after reading a packed element. An absent sparse location
// is an ordinary zero, never missing.
#pragma once

#include "core/array_model.h"
#include "storage/formats.h"

#include <cstdint>
#include <limits>

namespace kavra {

// The missing-element rule, as the reductions apply it.
inline double reducedValue(int32_t element) {
    return element == NA_INTEGER ? std::numeric_limits<double>::quiet_NaN() : double(element);
}
inline double reducedValue(double element) { return element; }

// T: int32_t for logical and integer vectors, double, or Rcomplex.
template <typename T>
struct DenseSource {
    const T* data;

    T valueAt(int64_t offset) const { return data[offset]; }
};

// Type: the stored narrow type; Scaled: whether slope and intercept apply
// (fixed per call, so that each case has its own loops).
template <NarrowType Type, bool Scaled>
struct PackedSource {
    const uint8_t* data;
    double slope;
    double intercept;

    double valueAt(int64_t offset) const { return readNarrow<Type, Scaled>(data, uint64_t(offset), slope, intercept); }
};

template <typename T>
struct SparseSource {
    const MaskIndex* maskIndex;
    const T* values;      // location-major, volume-minor
    uint64_t spatialSize; // locations of one volume
    uint64_t elementSize; // volumes: values per present location
    T fill;               // what an absent location reads as

    T valueAt(int64_t offset) const {
        const uint64_t o = uint64_t(offset);
        const uint64_t location = o % spatialSize, volume = o / spatialSize;
        if (!maskIndex->isSet(location)) return fill;
        return values[maskIndex->ordinal(location) * elementSize + volume];
    }
};

// Adds the run of `length` elements from storage offset `offset` in steps
// of `stride` to an accumulator, the first at cell position `position`.
// The statistics are copied into a local accumulator for the run, so that
// they stay in registers whatever the caller does with its own.
template <typename Source, typename Accumulator>
inline void accumulateRun(const Source& source, Accumulator& into, int64_t offset, int64_t stride, uint64_t length,
                          uint64_t position) {
    Accumulator accumulator = into;
    for (uint64_t k = 0; k < length; ++k)
        accumulator.add(reducedValue(source.valueAt(offset + int64_t(k) * stride)), position + k);
    into = accumulator;
}

// A sparse run splits its first offset into location and volume once, then
// steps both: a run along volumes stays on one location (one mask lookup for
// the whole run), a run along locations moves within a volume and crosses
// into the next (or previous) volume when it leaves the location range.
// Offsets of one image stay below spatialSize * elementSize, and the
// layouts of sparse images keep the spatial axes first in storage, so every
// stride is either a multiple of spatialSize or smaller than it.
template <typename T, typename Accumulator>
inline void accumulateRun(const SparseSource<T>& source, Accumulator& into, int64_t offset, int64_t stride,
                          uint64_t length, uint64_t position) {
    if (length == 0) return;
    Accumulator accumulator = into;
    const MaskIndex& mask = *source.maskIndex;
    const int64_t locations = int64_t(source.spatialSize);
    int64_t location = offset % locations;
    uint64_t volume = uint64_t(offset / locations);
    const T fill = source.fill;
    if (stride % locations == 0) {
        if (!mask.isSet(uint64_t(location))) {
            for (uint64_t k = 0; k < length; ++k) accumulator.add(reducedValue(fill), position + k);
        } else {
            const int64_t volumeStep = stride / locations;
            const T* block = source.values + mask.ordinal(uint64_t(location)) * source.elementSize + volume;
            for (uint64_t k = 0; k < length; ++k)
                accumulator.add(reducedValue(block[int64_t(k) * volumeStep]), position + k);
        }
    } else if (stride >= locations || stride <= -locations) {
        // Not produced by the layouts above; read element by element.
        for (uint64_t k = 0; k < length; ++k)
            accumulator.add(reducedValue(source.valueAt(offset + int64_t(k) * stride)), position + k);
    } else if (stride == 1) {
        // Forward along locations: the word and the ordinal follow the walk.
        const uint64_t volumes = source.elementSize;
        uint64_t l = uint64_t(location);
        uint64_t word = mask.word(wordOf(l));
        uint64_t ordinal = mask.ordinal(l);
        for (uint64_t k = 0; k < length; ++k) {
            const uint64_t present = hasBit(word, bitOf(l));
            const uint64_t index = present ? ordinal * volumes + volume : 0;
            const T* at = present ? source.values + index : &fill;
            accumulator.add(reducedValue(*at), position + k);
            ordinal += present;
            if (++l == uint64_t(locations)) {
                l = 0;
                ordinal = 0;
                ++volume;
                word = mask.word(0);
            } else if (bitOf(l) == 0) {
                word = mask.word(wordOf(l));
            }
        }
    } else {
        const uint64_t volumes = source.elementSize;
        for (uint64_t k = 0; k < length; ++k) {
            const MaskBit bit = mask.bitAt(uint64_t(location));
            const bool present = bit.isSet();
            // Branch-free: an absent location reads the fill, and its ordinal
            // (which may lie past the last block) is never used as an index.
            const uint64_t index = present ? bit.ordinal() * volumes + volume : 0;
            const T* at = present ? source.values + index : &fill;
            accumulator.add(reducedValue(*at), position + k);
            location += stride;
            if (location >= locations) {
                location -= locations;
                ++volume;
            } else if (location < 0) {
                location += locations;
                --volume;
            }
        }
    }
    into = accumulator;
}

} // namespace kavra
