// Neighbouring cells reduced in vector registers.
//
// When the cells of a run lie next to one another in storage and each cell's
// elements form one run of fixed stride (a voxel's volumes, say), the cells
// are taken a vector register's width at a time (a pack): one step loads
// element k of every cell of the pack into one register, and the statistics
// of the pack stay in vector registers for the whole cell. Each lane does exactly what
// Accumulator<Keep>::add does for its cell, in element order: a missing
// element adds 0 to the sums (which are never -0.0, so their bits do not
// change), counts as missing and moves no extreme. A pack without missing
// elements writes its results with vector arithmetic (the same IEEE
// operations emit performs); any other pack is emitted lane by lane.
#pragma once

#include "core/cpu_features.h"
#include "margins/element_sources.h"
#include "margins/reduction.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kavra {

// The groups of reductions whose statistics the packs keep.
template <unsigned Keep>
constexpr bool kPackable = Keep == kSums || Keep == (kSums | kSquares) || Keep == kExtremes;

// Loads the elements at storage offsets at, at + 1, ... into the lanes of a
// pack, as the reductions see them (see reducedValue). The pack is an
// out-parameter: a wide vector is passed differently with and without AVX.
template <typename Source, typename Pack>
__attribute__((always_inline)) inline void loadPack(const Source& source, int64_t at, Pack& pack) {
    double values[kLanesOf<Pack>];
    for (unsigned i = 0; i < kLanesOf<Pack>; ++i) values[i] = reducedValue(source.valueAt(at + int64_t(i)));
    std::memcpy(&pack, values, sizeof pack);
}

template <typename Pack>
__attribute__((always_inline)) inline void loadPack(const DenseSource<double>& source, int64_t at, Pack& pack) {
    std::memcpy(&pack, source.data + at, sizeof pack);
}

// Logical and integer data: R's NA_integer_ (the lowest int) is missing.
template <typename Pack>
__attribute__((always_inline)) inline void loadPack(const DenseSource<int32_t>& source, int64_t at, Pack& pack) {
    typename LanesOf<Pack, int32_t>::Type stored;
    std::memcpy(&stored, source.data + at, sizeof stored);
    const auto missing =
        __builtin_convertvector(stored == std::numeric_limits<int32_t>::min(), typename LanesOf<Pack, int64_t>::Type);
    const Pack value = __builtin_convertvector(stored, Pack);
    pack = missing ? Pack{} + std::numeric_limits<double>::quiet_NaN() : value;
}

// Packed integers of up to 32 bits that convert through int32 (all but
// uint32), on a little-endian machine: converted lane by lane, then scaled
// by the multiplication and the addition of scaleValue. Anything else is
// read element by element.
template <typename Pack, NarrowType Type, bool Scaled>
__attribute__((always_inline)) inline void loadPack(const PackedSource<Type, Scaled>& source, int64_t at, Pack& pack) {
    using Traits = NarrowTraits<Type>;
    using Stored = typename Traits::Stored;
    constexpr bool viaInt32 = Traits::isInteger && (sizeof(Stored) < 4 || Traits::isSigned);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr bool little = true;
#else
    constexpr bool little = false;
#endif
    if constexpr (viaInt32 && little) {
        typename LanesOf<Pack, Stored>::Type stored;
        std::memcpy(&stored, source.data + at * int64_t(sizeof(Stored)), sizeof stored);
        pack = __builtin_convertvector(__builtin_convertvector(stored, typename LanesOf<Pack, int32_t>::Type), Pack);
        if constexpr (Scaled) {
            const Pack product = pack * source.slope;
            pack = product + source.intercept;
        }
    } else {
        double values[kLanesOf<Pack>];
        for (unsigned i = 0; i < kLanesOf<Pack>; ++i) values[i] = source.valueAt(at + int64_t(i));
        std::memcpy(&pack, values, sizeof pack);
    }
}

namespace detail {

#if KAVRA_HAS_AVX2_CLONES
// One 256-bit square root. Not always_inline: a template of the baseline
// target may not inline it, but the AVX2 loops that reach it do.
KAVRA_AVX2 inline void sqrtAvx2(Avx2Pack& pack) { pack = __builtin_ia32_sqrtpd256(pack); }
#endif

// The square roots of a pack's lanes (of non-negative values), by one
// vector instruction where the pack's target has it.
template <typename Pack>
__attribute__((always_inline)) inline void sqrtLanes(Pack& pack) {
#if KAVRA_HAS_AVX2_CLONES
    if constexpr (sizeof(Pack) == sizeof(Avx2Pack)) {
        sqrtAvx2(pack);
        return;
    }
#endif
#if defined(__SSE2__)
    for (unsigned h = 0; h < sizeof(Pack) / sizeof(BaselinePack); ++h) {
        BaselinePack half;
        std::memcpy(&half, reinterpret_cast<char*>(&pack) + h * sizeof half, sizeof half);
        half = __builtin_ia32_sqrtpd(half);
        std::memcpy(reinterpret_cast<char*>(&pack) + h * sizeof half, &half, sizeof half);
    }
#else
    for (unsigned i = 0; i < kLanesOf<Pack>; ++i) pack[i] = std::sqrt(pack[i]);
#endif
}

// Statistics of the cells of one pack.
template <typename Pack>
struct PackStatistics {
    Pack sum, squares, low, high, missing;
};

namespace detail {

// False for every code: a static_assert on it fails only where instantiated.
template <Reduction Code>
constexpr bool kNoPackResult = false;

} // namespace detail

// Emits the cells of a pack from `cell`, each with `length` elements of which
// `missing` are missing, as emit would.
template <typename Pack, unsigned Keep, Reduction Code>
__attribute__((always_inline)) inline void emitPack(const PackStatistics<Pack>& s, bool complete, uint64_t length,
                                                    bool naRm, double* out, uint64_t cell) {
    constexpr unsigned lanes = kLanesOf<Pack>;
    constexpr int perCell = valuesPerCell(Code);
    const double n = double(length);
    if constexpr (perCell == 1) {
        if (complete && (kStatisticsOf<Code> != (kSums | kSquares) || length >= 2)) {
            // Every cell has `length` elements present: emit's first branch,
            // with count = length >= 1. Every code of one value per cell is
            // named here: another one does not compile.
            Pack result;
            if constexpr (Code == Reduction::Sum) {
                result = s.sum;
            } else if constexpr (Code == Reduction::Mean) {
                result = s.sum / n;
            } else if constexpr (Code == Reduction::Min) {
                result = s.low;
            } else if constexpr (Code == Reduction::Max) {
                result = s.high;
            } else if constexpr (Code == Reduction::Var || Code == Reduction::Sd) {
                // varianceOf, lane by lane.
                const Pack zero = {};
                const Pack mean = s.sum / n;
                Pack t = n * mean;
                t = t * mean;
                const Pack var = (s.squares - t) / (n - 1);
                result = var < zero ? zero : var;
                if constexpr (Code == Reduction::Sd) sqrtLanes(result);
            } else {
                static_assert(detail::kNoPackResult<Code>, "a reduction of a packable group without its pack result");
            }
            std::memcpy(out + cell, &result, sizeof result);
            return;
        }
    }
    for (unsigned i = 0; i < lanes; ++i) {
        Accumulator<Keep> accumulator;
        accumulator.sum = s.sum[i];
        accumulator.sumSquares = s.squares[i];
        accumulator.min = s.low[i];
        accumulator.max = s.high[i];
        accumulator.naCount = complete ? 0 : uint64_t(s.missing[i]);
        accumulator.close(length);
        accumulator.template emitAs<Code>(naRm, out, cell + i, perCell);
    }
}

// Reduces the cells of one pack from `cell`, whose element k lies at storage
// offset base + k * stride + lane, for k below length (at least 1).
//
// The elements are first added as they are. A missing element makes its
// lane's sum NaN for good (a probe sum serves the extremes), so when no
// lane's sum is NaN no element was missing and the statistics are exactly
// those of Accumulator::add. Otherwise (a missing element, or infinities of
// both signs) the pack is read again, counting and skipping the missing
// elements.
template <typename Pack, unsigned Keep, Reduction Code, typename Source>
__attribute__((always_inline)) inline void reducePack(const Source& source, int64_t base, int64_t stride,
                                                      uint64_t length, bool naRm, double* out, uint64_t cell) {
    constexpr unsigned lanes = kLanesOf<Pack>;
    const double inf = std::numeric_limits<double>::infinity();
    const Pack zero = {}, one = zero + 1.0;
    PackStatistics<Pack> s{zero, zero, zero + inf, zero - inf, zero};
    Pack probe = zero;
    int64_t at = base;
    for (uint64_t k = 0; k < length; ++k, at += stride) {
        Pack value;
        loadPack(source, at, value);
        if constexpr ((Keep & kSums) != 0) s.sum += value;
        if constexpr ((Keep & kSquares) != 0) s.squares += value * value;
        if constexpr ((Keep & kExtremes) != 0) {
            s.low = value < s.low ? value : s.low;
            s.high = value > s.high ? value : s.high;
            probe += value;
        }
    }
    const Pack& check = (Keep & kSums) != 0 ? s.sum : probe;
    bool complete = true;
    for (unsigned i = 0; i < lanes; ++i) complete = complete && check[i] == check[i];
    if (!complete) {
        s = PackStatistics<Pack>{zero, zero, zero + inf, zero - inf, zero};
        at = base;
        for (uint64_t k = 0; k < length; ++k, at += stride) {
            Pack value;
            loadPack(source, at, value);
            const auto gap = value != value; // unordered: the element is missing
            s.missing += gap ? one : zero;
            if constexpr ((Keep & kSums) != 0) {
                const Pack present = gap ? zero : value;
                s.sum += present;
                if constexpr ((Keep & kSquares) != 0) s.squares += present * present;
            }
            if constexpr ((Keep & kExtremes) != 0) {
                // Ordered comparisons: false for a missing element.
                s.low = value < s.low ? value : s.low;
                s.high = value > s.high ? value : s.high;
            }
        }
        complete = true;
        for (unsigned i = 0; i < lanes; ++i) complete = complete && s.missing[i] == 0;
    }
    emitPack<Pack, Keep, Code>(s, complete, length, naRm, out, cell);
}

template <typename Pack, unsigned Keep, Reduction Code, typename Source>
__attribute__((always_inline)) inline uint64_t reducePacksBody(const Source& source, int64_t base, int64_t stride,
                                                               uint64_t length, uint64_t cells, bool naRm, double* out,
                                                               uint64_t cell) {
    constexpr unsigned lanes = kLanesOf<Pack>;
    const uint64_t packed = cells / lanes * lanes;
    for (uint64_t j = 0; j < packed; j += lanes)
        reducePack<Pack, Keep, Code>(source, base + int64_t(j), stride, length, naRm, out, cell + j);
    return packed;
}

// The two target instances and the choice between them, written out (see
// core/cpu_features.h). Each instance starts on a 64-byte line, as
// accumulateRunInBlocks does (margins/run_blocks.h): its element loops are a
// few instructions each, and the per-voxel maximum over 8 volumes took a
// seventh longer when the linker put the instance at the middle of a line,
// so that those loops crossed a line boundary, than at its start.
template <unsigned Keep, Reduction Code, typename Source>
__attribute__((noinline, aligned(64))) uint64_t reducePacksBaseline(const Source& source, int64_t base, int64_t stride,
                                                                    uint64_t length, uint64_t cells, bool naRm,
                                                                    double* out, uint64_t cell) {
    return reducePacksBody<BaselinePack, Keep, Code>(source, base, stride, length, cells, naRm, out, cell);
}

template <unsigned Keep, Reduction Code, typename Source>
KAVRA_AVX2 __attribute__((noinline, aligned(64))) uint64_t
reducePacksAvx2(const Source& source, int64_t base, int64_t stride, uint64_t length, uint64_t cells, bool naRm,
                double* out, uint64_t cell) {
    return reducePacksBody<Avx2Pack, Keep, Code>(source, base, stride, length, cells, naRm, out, cell);
}

} // namespace detail

// Reduces the first cells of a run of `cells` cells from `cell`, as many as
// fill whole packs: cell cell + j has its element k at storage offset
// base + j + k * stride, for k below length (at least 1). Results go to out
// as emit writes them; returns the number of cells reduced.
template <unsigned Keep, typename Source>
uint64_t reducePacks(const Source& source, int64_t base, int64_t stride, uint64_t length, uint64_t cells,
                     Reduction code, bool naRm, double* out, uint64_t cell, bool avx2) {
    // On a worker thread, for a code that R's thread has dispatched: a code
    // outside the list (or of another group) reduces no cell here, and the
    // caller reduces them all.
    return withCodeOr(
        code,
        [&](auto c) -> uint64_t {
            constexpr Reduction Code = decltype(c)::value;
            if constexpr (kStatisticsOf<Code> == Keep) {
                if (avx2)
                    return detail::reducePacksAvx2<Keep, Code>(source, base, stride, length, cells, naRm, out, cell);
                return detail::reducePacksBaseline<Keep, Code>(source, base, stride, length, cells, naRm, out, cell);
            }
            return 0;
        },
        []() -> uint64_t { return 0; });
}

} // namespace kavra
