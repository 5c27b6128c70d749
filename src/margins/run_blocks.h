// Long runs of one cell added in blocks, with no test per element.
//
// A cell whose elements form a long run (a volume of a per-volume sum, say)
// is one chain of additions in element order, and Accumulator::add tests
// every element for a missing value before it adds. Here a block of the run
// is first added as it is: a missing element makes the block's sum NaN (a
// probe sum serves the extremes, which skip NaN on their own), so when the
// block ends with a sum that is not NaN no element of it was missing, and
// the statistics are exactly those of Accumulator::add. Otherwise (a missing
// element, or infinities of both signs) the block is added again through
// Accumulator::add, from the statistics it started with.
#pragma once

#include "margins/element_sources.h"
#include "margins/lane_packs.h"
#include "margins/reduction.h"

#include <algorithm>
#include <cstdint>

namespace kavra {

// Elements per block: a block read twice is still in the first-level cache.
constexpr uint64_t kRunBlock = 512;

// Runs at least this long are added in blocks; shorter ones gain nothing
// from it.
constexpr uint64_t kLongRun = 64;

namespace detail {

// Adds the block of n elements from storage offset at, in steps of
// `stride` (Step is that stride when it is fixed at compile time, else 0).
template <int64_t Step, unsigned Keep, typename Source>
inline void addRunBlock(const Source& source, Accumulator<Keep>& a, int64_t at, int64_t stride, uint64_t n,
                        uint64_t position) {
    const int64_t step = Step != 0 ? Step : stride;
    double sum = a.sum, squares = a.sumSquares, low = a.min, high = a.max, probe = 0;
    for (uint64_t j = 0; j < n; ++j) {
        const double value = reducedValue(source.valueAt(at + int64_t(j) * step));
        if constexpr ((Keep & kSums) != 0) sum = sum + value;
        if constexpr ((Keep & kSquares) != 0) squares = squares + value * value;
        if constexpr ((Keep & kExtremes) != 0) {
            // Ordered comparisons: false for a missing element.
            low = value < low ? value : low;
            high = value > high ? value : high;
            probe = probe + value;
        }
    }
    const double check = (Keep & kSums) != 0 ? sum : probe;
    if (__builtin_expect(check == check, 1)) {
        a.sum = sum;
        a.sumSquares = squares;
        a.min = low;
        a.max = high;
        return;
    }
    for (uint64_t j = 0; j < n; ++j) a.add(reducedValue(source.valueAt(at + int64_t(j) * step)), position + j);
}

} // namespace detail

// accumulateRun for the groups the packs keep, over a dense or packed source.
//
// Every instance is a function of its own (never inlined, where a copy would
// start wherever its caller's code put it) that starts on a 64-byte line. Its
// block loops are a few instructions each, and on 8 threads a per-volume
// variance took a quarter longer when the linker put its stride-1 loop across
// a line boundary than when it put it inside one; with the start fixed, where
// the loops fall depends on this code alone. The call is made once per run
// of at least kLongRun elements.
template <unsigned Keep, typename Source>
__attribute__((noinline, aligned(64))) void accumulateRunInBlocks(const Source& source, Accumulator<Keep>& into,
                                                                  int64_t offset, int64_t stride, uint64_t length,
                                                                  uint64_t position) {
    static_assert(kPackable<Keep>, "blocks keep sums, sums of squares or extremes");
    Accumulator<Keep> accumulator = into;
    for (uint64_t k = 0; k < length; k += kRunBlock) {
        const uint64_t n = std::min(kRunBlock, length - k);
        const int64_t at = offset + int64_t(k) * stride;
        if (stride == 1) detail::addRunBlock<1>(source, accumulator, at, stride, n, position + k);
        else detail::addRunBlock<0>(source, accumulator, at, stride, n, position + k);
    }
    into = accumulator;
}

} // namespace kavra
