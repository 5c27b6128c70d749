// swapBytes: a copy of a raw vector with the bytes of every group reversed.
#include "codec/routines.h"
#include "codec/stored_type.h"
#include "core/array_model.h"

namespace kavra {

void copyReversedGroups(uint8_t* to, const uint8_t* from, uint64_t count, uint64_t width) {
    switch (width) {
    case 1: copyElements<1, false>(to, from, count); return;
    case 2: copyElements<2, true>(to, from, count); return;
    case 4: copyElements<4, true>(to, from, count); return;
    case 8: copyElements<8, true>(to, from, count); return;
    default:
        for (uint64_t k = 0; k < count; ++k) {
            const uint8_t* group = from + k * width;
            uint8_t* target = to + k * width;
            for (uint64_t b = 0; b < width; ++b) target[b] = group[width - 1 - b];
        }
    }
}

} // namespace kavra

using namespace kavra;

// A new vector with the bytes of every whole group of `width` reversed.
// Bytes after the last whole group, which do not fill a group, are copied
// unchanged. The copy carries the attributes of `data`, as R's duplicate
// would, but the bytes are written once, already reversed.
Rcpp::RawVector swapBytes(Rcpp::RawVector data, int width) {
    const uint64_t n = uint64_t(data.size());
    Rcpp::RawVector result = uninitializedVector<RAWSXP>(n);
    if (n > 0) {
        const uint8_t* from = readableData<uint8_t>(data);
        uint8_t* to = RAW(result);
        const uint64_t groupWidth = width >= 2 ? uint64_t(width) : 1;
        const uint64_t groups = n / groupWidth;
        copyReversedGroups(to, from, groups, groupWidth);
        const uint64_t whole = groups * groupWidth;
        if (whole < n) std::memcpy(to + whole, from + whole, size_t(n - whole));
    }
    SEXP source = data;
    SEXP target = result;
    Rcpp::unwindProtect([&] {
        DUPLICATE_ATTRIB(target, source);
        return R_NilValue;
    });
    return result;
}
