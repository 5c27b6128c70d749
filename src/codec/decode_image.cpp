// decodeImage: the checks of a decoding request, the maps of the whole image
// and of one volume, and the two routes that need no value conversion: bit
// images and images kept packed. Everything else goes to decodeData.
#include "codec/decode.h"
#include "codec/dense_readers.h"
#include "codec/routines.h"
#include "codec/volumes.h"
#include "storage/formats.h"

#include <algorithm>
#include <cstdlib>

using namespace kavra;

namespace {

// Volumes can be read one at a time when the spatial axes take the first
// storage ranks (in any order and direction) and every further axis is
// stored in place: then volume v is one contiguous stretch of the input.
bool isSeparable(const Layout& layout, int spatial) {
    for (size_t j = 0; j < layout.size(); ++j) {
        const int32_t entry = layout[j];
        if (int(j) < spatial) {
            if (std::abs(entry) > spatial) return false;
        } else if (entry != int32_t(j) + 1) {
            return false;
        }
    }
    return true;
}

// Byte counts travel to R as doubles: refuse images whose stored bytes a
// double would not count exactly, so that no read or skip count is ever
// rounded or wraps.
void checkStoredSize(uint64_t n, StoredType code) {
    if (storedBytes(code, n) > uint64_t(kExactDoubleLimit))
        Rcpp::stop("The stored image is too large: its bytes cannot be counted exactly (more than 2^53)");
}

// ---- bit images -------------------------------------------------------

// Stores the bits of elements first .. first + count - 1 of the image at
// target[walker offset], walking on from the walker's position.
template <bool MsbFirst>
void decodeBits(const uint8_t* bytes, uint64_t first, uint64_t count, OffsetWalker& walker, int* target) {
    uint64_t k = first;
    walker.forRuns(walker.position + count, [&](int64_t offset, int64_t stride, uint64_t length) {
        int* out = target + offset;
        for (uint64_t j = 0; j < length; ++j, ++k) {
            out[int64_t(j) * stride] = (bytes[k >> 3] >> bitShift<MsbFirst>(k)) & 1;
        }
    });
}

template <bool MsbFirst>
SEXP readBits(InputCallbacks& callbacks, const ViewMap& fullMap, const ViewMap& volumeMap, bool selected,
              const Rcpp::NumericVector& volumeNumbers) {
    const uint64_t n = fullMap.size();
    // The whole image in one call, also for a selection and for no element.
    Rcpp::RawVector chunk = readExact(callbacks, storedBytes(StoredType::Bit, n));
    const uint8_t* bytes = RAW(chunk);
    if (!selected) {
        Rcpp::LogicalVector result = uninitializedVector<LGLSXP>(n);
        if (n == 0) return result;
        OffsetWalker walker = coalescedWalker(fullMap.storageDim, fullMap.storageToView);
        decodeBits<MsbFirst>(bytes, 0, n, walker, LOGICAL(result) + fullMap.viewBase);
        return result;
    }
    const uint64_t m = volumeMap.size();
    const uint64_t requests = uint64_t(volumeNumbers.size());
    Rcpp::LogicalVector result = uninitializedVector<LGLSXP>(resultLength(m, requests));
    if (m == 0) return result;
    int* data = LOGICAL(result);
    for (uint64_t i = 0; i < requests; ++i) {
        // Checked against the volume count: element v * m + m - 1 < n.
        const uint64_t v = volumeNumber(volumeNumbers[R_xlen_t(i)]);
        OffsetWalker walker = coalescedWalker(volumeMap.storageDim, volumeMap.storageToView);
        decodeBits<MsbFirst>(bytes, v * m, m, walker, data + i * m + volumeMap.viewBase);
    }
    return result;
}

// ---- packed images ----------------------------------------------------

// Reads `count` bytes into `to` in calls of at most kChunkBytes, reversing
// each element of Width bytes when Swap is set. Chunks hold whole elements.
template <int Width, bool Swap>
void readBytes(InputCallbacks& callbacks, uint8_t* to, uint64_t count) {
    for (uint64_t done = 0; done < count;) {
        const uint64_t c = std::min(count - done, kChunkBytes);
        {
            Rcpp::RawVector chunk = readExact(callbacks, c);
            copyElements<Width, Swap>(to + done, RAW(chunk), c / Width);
        }
        done += c;
    }
}

template <int Width, bool Swap>
SEXP readPackedBytes(InputCallbacks& callbacks, const ViewMap& fullMap, const ViewMap& volumeMap, bool selected,
                     const Rcpp::NumericVector& volumeNumbers) {
    if (!selected) {
        const uint64_t bytes = fullMap.size() * Width;
        // One reader call whose bytes need no reversal already is the
        // result: return it as it came, unless it carries attributes or an
        // S4 or object bit (a packed image is a plain raw vector). The raw
        // vector is never modified, so returning the reader's own object is
        // safe.
        if ((!Swap || Width == 1) && bytes > 0 && bytes <= kChunkBytes) {
            Rcpp::RawVector chunk = readExact(callbacks, bytes);
            if (!hasAttributes(chunk) && !Rf_isS4(chunk) && !Rf_isObject(chunk)) return chunk;
            Rcpp::RawVector result = uninitializedVector<RAWSXP>(bytes);
            std::copy(RAW(chunk), RAW(chunk) + bytes, RAW(result));
            return result;
        }
        Rcpp::RawVector result = uninitializedVector<RAWSXP>(bytes);
        if (bytes > 0) readBytes<Width, Swap>(callbacks, RAW(result), bytes);
        return result;
    }
    const VolumeGroups selection = groupVolumes(volumeNumbers);
    const uint64_t b = volumeMap.size() * Width;
    Rcpp::RawVector result = uninitializedVector<RAWSXP>(resultLength(b, selection.requestCount));
    if (b == 0) return result;
    uint8_t* data = RAW(result);
    uint64_t next = 0;
    for (const VolumeGroup& group : selection.groups) {
        const uint64_t gap = (group.volume - next) * b;
        if (gap != 0) skipBytes(callbacks, gap);
        uint8_t* slot = data + group.positions[0] * b;
        readBytes<Width, Swap>(callbacks, slot, b);
        for (size_t p = 1; p < group.positions.size(); ++p) std::copy(slot, slot + b, data + group.positions[p] * b);
        next = group.volume + 1;
    }
    return result;
}

template <int Width>
SEXP readPackedWidth(bool swap, InputCallbacks& callbacks, const ViewMap& fullMap, const ViewMap& volumeMap,
                     bool selected, const Rcpp::NumericVector& volumeNumbers) {
    if (Width > 1 && swap) return readPackedBytes<Width, true>(callbacks, fullMap, volumeMap, selected, volumeNumbers);
    return readPackedBytes<Width, false>(callbacks, fullMap, volumeMap, selected, volumeNumbers);
}

// The stored bytes as a packed image of the narrow type of the same name:
// storage order, little-endian, no value converted or checked.
SEXP readPacked(const std::string& type, StoredType code, bool swap, InputCallbacks& callbacks, const ViewMap& fullMap,
                const ViewMap& volumeMap, bool selected, const Rcpp::NumericVector& volumeNumbers) {
    if (!storedTypeIsNarrow(code)) Rcpp::stop("Data of type %s cannot be kept packed; read them densely instead", type);
    const int width = storedWidth(code);
    switch (width) {
    case 1: return readPackedWidth<1>(swap, callbacks, fullMap, volumeMap, selected, volumeNumbers);
    case 2: return readPackedWidth<2>(swap, callbacks, fullMap, volumeMap, selected, volumeNumbers);
    case 4: return readPackedWidth<4>(swap, callbacks, fullMap, volumeMap, selected, volumeNumbers);
    default: failInternal("no packed reader for elements of " + std::to_string(width) + " bytes");
    }
}

} // namespace

SEXP decodeImage(Rcpp::Function reader, Rcpp::Function skipper, std::string type, bool swap, double slope,
                 double intercept, Rcpp::IntegerVector dim, SEXP layout, int spatial, std::string mode, SEXP volumes,
                 SEXP mask, bool msbFirst) {
    InputCallbacks callbacks{reader, skipper};
    const StoredType code = storedTypeFromName(type);
    const Extents extents = dimsFromInteger(dim);
    const Layout layoutVector = layoutFrom(layout);
    const ViewMap fullMap(extents, layoutVector);
    spatialCountArgument(spatial, extents.size());

    const bool separable = isSeparable(layoutVector, spatial);
    const Extents volumeDim(extents.begin(), extents.begin() + spatial);
    Layout volumeLayout;
    if (separable && !layoutVector.empty()) volumeLayout.assign(layoutVector.begin(), layoutVector.begin() + spatial);
    const ViewMap volumeMap(volumeDim, volumeLayout);

    const bool sparse = mode == "sparse";
    const bool selected = !Rf_isNull(volumes);
    if (!separable && (selected || sparse))
        Rcpp::stop("Volumes can only be read separately from data stored a volume at a time");

    const uint64_t n = fullMap.size();
    const uint64_t m = volumeMap.size();
    Rcpp::NumericVector volumeNumbers;
    if (selected) {
        volumeNumbers = coerceVectorGuarded(volumes, REALSXP);
    } else if (sparse) {
        const uint64_t volumeCount = n / std::max<uint64_t>(m, 1);
        volumeNumbers = uninitializedVector<REALSXP>(volumeCount);
        for (uint64_t v = 0; v < volumeCount; ++v) volumeNumbers[R_xlen_t(v)] = double(v);
    }

    // Before anything is read: every volume number names a volume, and
    // every byte count fits. The volumes are counted as the product of the
    // extents after the spatial ones: with an empty spatial extent (m = 0)
    // they exist but hold nothing, and n / m would not count them.
    if (selected) checkVolumeNumbers(volumeNumbers, splitDims(extents, spatial).second);
    checkStoredSize(n, code);

    if (code == StoredType::Bit) {
        if (mode != "dense") Rcpp::stop("Bit data can only be read densely");
        if (msbFirst) return readBits<true>(callbacks, fullMap, volumeMap, selected, volumeNumbers);
        return readBits<false>(callbacks, fullMap, volumeMap, selected, volumeNumbers);
    }
    if (mode == "packed") return readPacked(type, code, swap, callbacks, fullMap, volumeMap, selected, volumeNumbers);
    return decodeData(code, swap, slope, intercept, mode, callbacks, fullMap, volumeMap, volumeNumbers, volumes, mask);
}
