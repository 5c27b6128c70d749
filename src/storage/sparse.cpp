// Sparse images: conversion from and to dense data, element reads, and
// sparse values laid out for a changed mask.
//
// The values of the present location of rank r in volume v lie at
// r * elementSize + v; absent locations read as zero of the type. Locations
// are handled a mask word (64 locations) at a time: the present ones are
// visited through their set bits, and ranks come from the prefix counts.
#include "core/array_model.h"
#include "storage/arguments.h"
#include "storage/formats.h"
#include "storage/routines.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

using namespace kavra;

namespace {

// Sets the bits of the present locations of dense data (location i of
// volume v at i + v * spatialSize) and returns their number. The volumes of
// one word are examined until every location of the word is present.
template <typename T>
uint64_t markPresent(const T* data, uint64_t spatialSize, uint64_t elementSize, uint8_t* mask) {
    uint64_t count = 0;
    for (uint64_t w = 0; w < maskWords(spatialSize); ++w) {
        const uint64_t length = wordLength(w, spatialSize);
        const uint64_t full = lowBits(length);
        uint64_t bits = 0;
        for (uint64_t v = 0; v < elementSize && bits != full; ++v) {
            const T* block = data + v * spatialSize + firstLocation(w);
            bits |= bitsWhere(length, [&](uint64_t j) { return isNonZero(block[j]); });
        }
        storeLittleEndian<uint64_t>(mask + 8 * w, bits);
        count += bitCount(bits);
    }
    return count;
}

// The values of the present locations, location-major.
template <typename T>
void gatherPresent(const T* data, const uint8_t* mask, uint64_t spatialSize, uint64_t elementSize, T* values) {
    T* next = values;
    for (uint64_t w = 0; w < maskWords(spatialSize); ++w) {
        forEachSetBit(loadLittleEndian<uint64_t>(mask + 8 * w), [&](unsigned bit) {
            const T* from = data + firstLocation(w) + bit;
            for (uint64_t v = 0; v < elementSize; ++v) next[v] = from[v * spatialSize];
            next += elementSize;
        });
    }
}

// Dense data in storage order: one pass that writes every element once,
// zero for the absent locations of each word, then the present blocks.
template <typename T>
void scatterPlain(const T* values, const MaskIndex& index, uint64_t elementSize, T* out) {
    const uint64_t spatialSize = index.spatialSize;
    for (uint64_t w = 0; w < maskWords(spatialSize); ++w) {
        const uint64_t length = wordLength(w, spatialSize);
        const uint64_t bits = index.word(w) & lowBits(length);
        T* base = out + firstLocation(w);
        for (uint64_t v = 0; v < elementSize; ++v)
            std::fill(base + v * spatialSize, base + v * spatialSize + length, T{});
        const T* from = values + index.prefix[w] * elementSize;
        forEachSetBit(bits, [&](unsigned bit) {
            T* to = base + bit;
            for (uint64_t v = 0; v < elementSize; ++v) to[v * spatialSize] = from[v];
            from += elementSize;
        });
    }
}

// Dense data in view order under a layout: each view position reads the
// storage offset o the walker gives, at location o % spatialSize of volume
// o / spatialSize. Along a run both move by the split of its stride, so no
// division is made per element. This is the general walk, for layouts that
// mix spatial and volume axes.
template <typename T>
void scatterViewMixed(const T* values, const MaskIndex& index, uint64_t elementSize, const ViewMap& map, T* out) {
    const int64_t spatialSize = int64_t(index.spatialSize);
    OffsetWalker walker = coalescedWalker(map.dim, map.viewToStorage);
    T* next = out;
    walker.forRuns(walker.total, [&](int64_t offset, int64_t stride, uint64_t length) {
        const int64_t first = map.storageBase + offset;
        int64_t location = first % spatialSize, volume = first / spatialSize;
        int64_t locationStep = stride % spatialSize, volumeStep = stride / spatialSize;
        if (locationStep < 0) {
            locationStep += spatialSize;
            volumeStep -= 1;
        }
        for (uint64_t t = 0; t < length; ++t) {
            const MaskBit bit = index.bitAt(uint64_t(location));
            next[t] = bit.isSet() ? values[bit.ordinal() * elementSize + uint64_t(volume)] : T{};
            location += locationStep;
            volume += volumeStep;
            if (location >= spatialSize) {
                location -= spatialSize;
                volume += 1;
            }
        }
        next += length;
    });
}

// Volumes of view order handled together by scatterViewSplit.
constexpr uint64_t kVolumeGroup = 16;

// A block of spatial view positions: `rows` along the first axis by
// `columns` along another. Row r of column c is view position
// position + r + c * columnStep, at storage offset
// offset + r * rowStride + c * columnStride.
struct SpatialBlock {
    uint64_t position;
    uint64_t rows;
    uint64_t columns;
    uint64_t columnStep;
    int64_t offset;
    int64_t rowStride;
    int64_t columnStride;
};

// Columns of the blocks of forSpatialBlocks.
constexpr uint64_t kBlockColumns = 32;

// Visits every position of a walk over the spatial view axes once, as
// blocks fn(block), storage offsets counted from base. Where the first axis
// moves least in storage, each block is one run along it, in view order.
// Otherwise view order would jump through storage at every step: the blocks
// are then tiles of up to blockRows rows by kBlockColumns columns along the
// axis that moves least, so that a tile's columns are short stretches of
// storage and its rows short stretches of the view.
template <typename Fn>
void forSpatialBlocks(const OffsetWalker& start, int64_t base, uint64_t blockRows, Fn&& fn) {
    const Extents& dim = start.dim;
    const Strides& stride = start.strides;
    size_t fine = 0;
    for (size_t i = 1; i < dim.size(); ++i)
        if (std::abs(stride[i]) < std::abs(stride[fine])) fine = i;
    if (fine == 0) {
        OffsetWalker walker = start;
        uint64_t p = 0;
        walker.forRuns(walker.total, [&](int64_t offset, int64_t step, uint64_t length) {
            fn(SpatialBlock{p, length, 1, 0, base + offset, step, 0});
            p += length;
        });
        return;
    }
    // The view positions of the coalesced axes keep column-major order.
    std::vector<uint64_t> positionStride(dim.size());
    for (size_t i = 0, next = 1; i < dim.size(); next *= dim[i], ++i) positionStride[i] = next;
    Extents otherDim;
    Strides otherPositions, otherOffsets;
    for (size_t i = 1; i < dim.size(); ++i) {
        if (i == fine) continue;
        otherDim.push_back(dim[i]);
        otherPositions.push_back(int64_t(positionStride[i]));
        otherOffsets.push_back(stride[i]);
    }
    OffsetWalker positions(otherDim, otherPositions), offsets(otherDim, std::move(otherOffsets));
    const uint64_t columnStep = positionStride[fine];
    for (uint64_t o = 0; o < positions.total; ++o, positions.advance(), offsets.advance()) {
        for (uint64_t r0 = 0; r0 < dim[0]; r0 += blockRows) {
            for (uint64_t c0 = 0; c0 < dim[fine]; c0 += kBlockColumns) {
                fn(SpatialBlock{uint64_t(positions.offset) + r0 + c0 * columnStep, std::min(blockRows, dim[0] - r0),
                                std::min(kBlockColumns, dim[fine] - c0), columnStep,
                                base + offsets.offset + int64_t(r0) * stride[0] + int64_t(c0) * stride[fine], stride[0],
                                stride[fine]});
            }
        }
    }
}

// The values block of a location, or null where it is absent.
template <typename T>
inline const T* presentBlock(const T* values, const MaskIndex& index, uint64_t elementSize, uint64_t l) {
    const MaskBit bit = index.bitAt(l);
    if (!bit.isSet()) return nullptr;
    return values + bit.ordinal() * elementSize;
}

// Dense data in view order under a layout that keeps the first `spatial`
// view axes on the first `spatial` storage axes: view position
// p + q * spatialSize (spatial position p, view volume q) reads the location
// the spatial axes give for p, in the storage volume the volume axes give
// for q. The spatial positions are walked once per group of volumes, each
// location's mask word and rank found once for the whole group. A run along
// the view writes the group's elements along as many output streams; a
// tile gathers them into a buffer in storage order and copies its rows out.
template <typename T>
void scatterViewSplit(const T* values, const MaskIndex& index, uint64_t elementSize, const ViewMap& map, int spatial,
                      T* out) {
    const uint64_t spatialSize = index.spatialSize;
    const size_t s = size_t(spatial);
    const Extents spatialDim(map.dim.begin(), map.dim.begin() + s), volumeDim(map.dim.begin() + s, map.dim.end());
    const Strides spatialStrides(map.viewToStorage.begin(), map.viewToStorage.begin() + s);
    Strides volumeStrides(map.viewToStorage.begin() + s, map.viewToStorage.end());
    for (int64_t& stride : volumeStrides) stride /= int64_t(spatialSize);
    // The spatial axes' share of storageBase is below spatialSize, the
    // volume axes' a multiple of it.
    const int64_t spatialBase = int64_t(uint64_t(map.storageBase) % spatialSize);
    const uint64_t volumeBase = uint64_t(map.storageBase) / spatialSize;
    const OffsetWalker spatialStart = coalescedWalker(spatialDim, spatialStrides);
    OffsetWalker volumes = coalescedWalker(volumeDim, volumeStrides);
    // Tile rows of 128 bytes; a row pitch of one more element keeps the
    // buffer's columns off a power-of-two stride.
    const uint64_t tileRows = std::max<uint64_t>(1, 128 / sizeof(T)), pitch = tileRows + 1;
    const uint64_t plane = kBlockColumns * pitch;
    std::vector<T> tile;
    for (uint64_t q0 = 0; q0 < elementSize; q0 += kVolumeGroup) {
        const uint64_t g = std::min(kVolumeGroup, elementSize - q0);
        uint64_t volume[kVolumeGroup];
        for (uint64_t j = 0; j < g; ++j) {
            volume[j] = volumeBase + uint64_t(volumes.offset);
            volumes.advance();
        }
        T* base = out + q0 * spatialSize;
        forSpatialBlocks(spatialStart, spatialBase, tileRows, [&](const SpatialBlock& b) {
            if (b.columns == 1) {
                T* to = base + b.position;
                int64_t location = b.offset;
                for (uint64_t t = 0; t < b.rows; ++t, ++to, location += b.rowStride) {
                    if (const T* block = presentBlock(values, index, elementSize, uint64_t(location))) {
                        for (uint64_t j = 0; j < g; ++j) to[j * spatialSize] = block[volume[j]];
                    } else {
                        for (uint64_t j = 0; j < g; ++j) to[j * spatialSize] = T{};
                    }
                }
                return;
            }
            if (tile.empty()) tile.resize(kVolumeGroup * plane);
            for (uint64_t r = 0; r < b.rows; ++r) {
                T* to = tile.data() + r;
                int64_t location = b.offset + int64_t(r) * b.rowStride;
                for (uint64_t c = 0; c < b.columns; ++c, to += pitch, location += b.columnStride) {
                    if (const T* block = presentBlock(values, index, elementSize, uint64_t(location))) {
                        for (uint64_t j = 0; j < g; ++j) to[j * plane] = block[volume[j]];
                    } else {
                        for (uint64_t j = 0; j < g; ++j) to[j * plane] = T{};
                    }
                }
            }
            for (uint64_t j = 0; j < g; ++j) {
                const T* from = tile.data() + j * plane;
                for (uint64_t c = 0; c < b.columns; ++c, from += pitch)
                    std::copy(from, from + b.rows, base + j * spatialSize + b.position + c * b.columnStep);
            }
        });
    }
}

// Whether the layout keeps the first `spatial` view axes on the first
// `spatial` storage axes (and so the others on the others).
inline bool keepsSpatialAxes(const ViewMap& map, int spatial) {
    if (spatial < 0 || size_t(spatial) > map.axes.size()) return false;
    for (size_t l = 0; l < size_t(spatial); ++l)
        if (map.axes[l] >= spatial) return false;
    return true;
}

template <typename T>
void scatterView(const T* values, const MaskIndex& index, uint64_t elementSize, const ViewMap& map, int spatial,
                 T* out) {
    if (map.size() == 0) return;
    if (keepsSpatialAxes(map, spatial)) scatterViewSplit(values, index, elementSize, map, spatial, out);
    else scatterViewMixed(values, index, elementSize, map, out);
}

// Runs fn(location, rank) for the locations below spatialSize set in the
// mask, in ascending order, rank being the location's ordinal.
template <typename Fn>
void forPresent(const MaskIndex& index, Fn&& fn) {
    for (uint64_t w = 0; w < maskWords(index.spatialSize); ++w) {
        uint64_t rank = index.prefix[w];
        forEachSetBit(index.word(w) & lowBits(wordLength(w, index.spatialSize)),
                      [&, w](unsigned bit) { fn(firstLocation(w) + bit, rank++); });
    }
}

} // namespace

Rcpp::List denseToSparse(Rcpp::RObject data, Rcpp::Nullable<Rcpp::IntegerVector> spatial) {
    const RasterSpec spec = specOf(data, spatial);
    const auto [spatialSize, elementSize] = splitDims(spec.dim, spec.spatial);
    return withValueType(data, [&, spatialSize = spatialSize, elementSize = elementSize](auto type) {
        constexpr int RTYPE = decltype(type)::value;
        using T = RElement<RTYPE>;
        const T* in = readableData<T>(data);
        Rcpp::RawVector mask = emptyMask(spatialSize);
        const uint64_t count = markPresent(in, spatialSize, elementSize, RAW(mask));
        // count * elementSize is at most the length of data.
        Rcpp::Vector<RTYPE> values = uninitializedVector<RTYPE>(count * elementSize);
        gatherPresent(in, RAW(mask), spatialSize, elementSize, writableData<T>(values));
        return Rcpp::List::create(Rcpp::Named("mask") = mask, Rcpp::Named("values") = values,
                                  Rcpp::Named("count") = double(count));
    });
}

SEXP sparseToDense(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim, int spatial, SEXP layout) {
    const Extents extents = sparseExtents(dim, spatial);
    const auto [spatialSize, elementSize] = splitDims(extents, spatial);
    const MaskIndex index(mask, spatialSize);
    const Layout layoutVector = layoutFrom(layout);
    requireValueType(values);
    std::optional<ViewMap> map;
    if (!layoutVector.empty()) map.emplace(extents, layoutVector);
    requireSparseValues(values, index.setCount, elementSize);
    const uint64_t n = spatialSize * elementSize;
    Rcpp::RObject out = withValueType(values, [&, elementSize = elementSize](auto type) -> Rcpp::RObject {
        constexpr int RTYPE = decltype(type)::value;
        using T = RElement<RTYPE>;
        // Both ways write every element.
        Rcpp::Vector<RTYPE> dense = uninitializedVector<RTYPE>(n);
        const T* from = readableData<T>(values);
        T* to = writableData<T>(dense);
        if (map) scatterView(from, index, elementSize, *map, spatial, to);
        else scatterPlain(from, index, elementSize, to);
        return dense;
    });
    setAttributeGuarded(out, R_DimSymbol, dim);
    return out;
}

SEXP sparseElements(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim, int spatial,
                    Rcpp::NumericVector indices) {
    const Extents extents = sparseExtents(dim, spatial);
    const auto [spatialSize, elementSize] = splitDims(extents, spatial);
    const MaskIndex index(mask, spatialSize);
    requireValueType(values);
    requireSparseValues(values, index.setCount, elementSize);
    const uint64_t total = spatialSize * elementSize;
    const uint64_t count = uint64_t(indices.size());
    const double* at = REAL(indices);
    return withValueType(values, [&, spatialSize = spatialSize, elementSize = elementSize](auto type) -> SEXP {
        constexpr int RTYPE = decltype(type)::value;
        using T = RElement<RTYPE>;
        Rcpp::Vector<RTYPE> out = uninitializedVector<RTYPE>(count);
        const T* from = readableData<T>(values);
        T* to = writableData<T>(out);
        for (uint64_t j = 0; j < count; ++j) {
            const uint64_t k = indexArgument(at[j], total, j);
            const uint64_t location = k % spatialSize, volume = k / spatialSize;
            to[j] = index.isSet(location) ? from[index.ordinal(location) * elementSize + volume] : T{};
        }
        return out;
    });
}

Rcpp::List tightenMask(Rcpp::RawVector mask, Rcpp::RObject values, double spatialSize, double elementSize) {
    const uint64_t locations = countArgument(spatialSize, "Spatial size");
    const uint64_t volumes = countArgument(elementSize, "Element size");
    const MaskIndex index(mask, locations);
    requireValueType(values);
    requireSparseValues(values, index.setCount, volumes);
    return withValueType(values, [&](auto type) {
        constexpr int RTYPE = decltype(type)::value;
        using T = RElement<RTYPE>;
        const T* from = readableData<T>(values);
        Rcpp::RawVector tightened = emptyMask(locations);
        uint8_t* bits = RAW(tightened);
        uint64_t count = 0;
        forPresent(index, [&](uint64_t location, uint64_t rank) {
            const T* block = from + rank * volumes;
            for (uint64_t v = 0; v < volumes; ++v) {
                if (isNonZero(block[v])) {
                    setInBytes(bits, location);
                    ++count;
                    return;
                }
            }
        });
        // count * volumes is at most setCount * volumes, which the values hold.
        Rcpp::Vector<RTYPE> kept = uninitializedVector<RTYPE>(count * volumes);
        T* to = writableData<T>(kept);
        forPresent(index, [&](uint64_t location, uint64_t rank) {
            if (!isSetInBytes(bits, location)) return;
            std::copy(from + rank * volumes, from + (rank + 1) * volumes, to);
            to += volumes;
        });
        return Rcpp::List::create(Rcpp::Named("mask") = tightened, Rcpp::Named("values") = kept,
                                  Rcpp::Named("count") = double(count));
    });
}

SEXP repackValues(Rcpp::RawVector oldMask, Rcpp::RObject values, Rcpp::RawVector newMask, double spatialSize,
                  double elementSize) {
    const uint64_t locations = countArgument(spatialSize, "Spatial size");
    const uint64_t volumes = countArgument(elementSize, "Element size");
    const MaskIndex before(oldMask, locations);
    const MaskIndex after(newMask, locations);
    requireValueType(values);
    requireSparseValues(values, before.setCount, volumes);
    uint64_t n;
    if (__builtin_mul_overflow(after.setCount, volumes, &n))
        Rcpp::stop("The new mask has %d present locations of %d values each, more than R vectors can hold",
                   after.setCount, volumes);
    return withValueType(values, [&](auto type) -> SEXP {
        constexpr int RTYPE = decltype(type)::value;
        using T = RElement<RTYPE>;
        // Locations present only in the new mask keep zero values.
        Rcpp::Vector<RTYPE> out = zeroVector<RTYPE>(n);
        const T* from = readableData<T>(values);
        T* to = writableData<T>(out);
        for (uint64_t w = 0; w < maskWords(locations); ++w) {
            const uint64_t both = before.word(w) & after.word(w) & lowBits(wordLength(w, locations));
            forEachSetBit(both, [&, w](unsigned bit) {
                const uint64_t location = firstLocation(w) + bit;
                std::copy(from + before.ordinal(location) * volumes, from + (before.ordinal(location) + 1) * volumes,
                          to + after.ordinal(location) * volumes);
            });
        }
        return out;
    });
}
