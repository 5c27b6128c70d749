// The reduction drivers: cells cut into batches (with an interrupt check
// after each batch of a large image), batches cut into chunks that run on
// OpenMP threads, and the chunk loop that reduces each cell in element
// order.
//
// Each cell is reduced by one thread, its elements added in their order, so
// the results are the same bit for bit whatever the number of threads or
// batches. The drivers are instantiated per element source and per group of
// reductions (Statistics), so the element loop dispatches on nothing.
#pragma once

#include "core/array_model.h"
#include "margins/element_sources.h"
#include "margins/lane_packs.h"
#include "margins/margins.h"
#include "margins/reduction.h"
#include "margins/run_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kavra {

// Images above this many elements (the view's, not the stored values') are
// reduced in batches of cells, with a check for a user interrupt after each.
constexpr uint64_t kBatchThreshold = 10000000;
constexpr uint64_t kMaxBatches = 32;

// Neighbouring cells reduced together when they lie next to one another in
// storage: each inner step then reads kLanes consecutive elements instead
// of one element per cell at a large stride, and the lanes' statistics form
// independent chains. Every lane still takes its cell's elements in order.
constexpr uint64_t kLanes = 64;

// Sources whose valueAt costs a load at any offset read cells by lanes; a
// sparse source splits every offset, and walks each cell's runs instead.
template <typename Source>
struct ReadsByLanes : std::true_type {};
template <typename T>
struct ReadsByLanes<SparseSource<T>> : std::false_type {};

// The running statistics of Lanes neighbouring cells, one array per
// statistic, so that one element of every lane is added by one loop over
// the lanes that the compiler can vectorise; counts, positions and flags
// are held as doubles (exact below 2^53) so that every array has the
// element size of the values. Each lane computes exactly what
// Accumulator<Keep>::add computes for its cell: a missing element adds 0 to
// the sums (which are never -0.0, so adding 0 leaves their bits as they
// are), multiplies the product by 1, and moves no extreme.
template <unsigned Keep, unsigned Lanes>
struct LaneAccumulators {
    double sum[Lanes];
    double sumSquares[Lanes];
    double min[Lanes];
    double max[Lanes];
    double product[Lanes];
    double minPosition[Lanes];
    double maxPosition[Lanes];
    double naCount[Lanes];
    double anyNonZero[Lanes];
    double allNonZero[Lanes];

    LaneAccumulators() {
        const Accumulator<Keep> fresh;
        for (unsigned i = 0; i < Lanes; ++i) {
            if constexpr ((Keep & kSums) != 0) sum[i] = fresh.sum;
            if constexpr ((Keep & kSquares) != 0) sumSquares[i] = fresh.sumSquares;
            if constexpr ((Keep & kProduct) != 0) product[i] = fresh.product;
            if constexpr ((Keep & kExtremes) != 0) {
                min[i] = fresh.min;
                max[i] = fresh.max;
            }
            if constexpr ((Keep & kPositions) != 0) minPosition[i] = maxPosition[i] = 0;
            if constexpr ((Keep & kNonZero) != 0) {
                anyNonZero[i] = 0;
                allNonZero[i] = 1;
            }
            naCount[i] = 0;
        }
    }

    // Adds the elements at storage offsets at, at + 1, ..., at + Lanes - 1
    // of `source` to the lanes, at cell position `position`.
    template <typename Source>
    inline void add(const Source& source, int64_t at, uint64_t position) {
        const Source local = source;
        const double where = double(position);
        // A zero the compiler cannot see through: with a plain 0.0 it would
        // fold the statistics of a missing element into a branch of their
        // own, and the loop would not vectorise.
        double none = 0.0;
#if defined(__GNUC__) && defined(__SSE2__)
        __asm__("" : "+x"(none));
#endif
#pragma omp simd
        for (unsigned i = 0; i < Lanes; ++i) {
            const double value = reducedValue(local.valueAt(at + int64_t(i)));
            const bool missing = std::isunordered(value, value);
            const double present = missing ? none : value;
            naCount[i] = naCount[i] + (missing ? 1.0 : 0.0);
            if constexpr ((Keep & kSums) != 0) sum[i] = sum[i] + present;
            if constexpr ((Keep & kSquares) != 0) sumSquares[i] = sumSquares[i] + present * present;
            if constexpr ((Keep & kProduct) != 0) product[i] = product[i] * (missing ? 1.0 : value);
            if constexpr ((Keep & kExtremes) != 0) {
                // Quiet comparisons: false for a missing element.
                const bool lower = std::isless(value, min[i]), higher = std::isgreater(value, max[i]);
                min[i] = lower ? value : min[i];
                max[i] = higher ? value : max[i];
                if constexpr ((Keep & kPositions) != 0) {
                    // As in Accumulator::add: the first element present holds
                    // both positions until an element moves them.
                    const bool first = !missing && where == naCount[i];
                    minPosition[i] = lower || first ? where : minPosition[i];
                    maxPosition[i] = higher || first ? where : maxPosition[i];
                }
            }
            if constexpr ((Keep & kNonZero) != 0) {
                // A present element is zero exactly when it equals 0 (-0.0 too).
                const bool zero = present == 0.0;
                anyNonZero[i] = zero ? anyNonZero[i] : 1.0;
                allNonZero[i] = zero && !missing ? 0.0 : allNonZero[i];
            }
        }
    }

    // The accumulator of lane i, as Accumulator<Keep>::add would have left it.
    Accumulator<Keep> lane(unsigned i) const {
        Accumulator<Keep> a;
        if constexpr ((Keep & kSums) != 0) a.sum = sum[i];
        if constexpr ((Keep & kSquares) != 0) a.sumSquares = sumSquares[i];
        if constexpr ((Keep & kProduct) != 0) a.product = product[i];
        if constexpr ((Keep & kExtremes) != 0) {
            a.min = min[i];
            a.max = max[i];
        }
        if constexpr ((Keep & kPositions) != 0) {
            a.minPosition = uint64_t(minPosition[i]);
            a.maxPosition = uint64_t(maxPosition[i]);
        }
        if constexpr ((Keep & kNonZero) != 0) {
            a.anyNonZero = anyNonZero[i] != 0;
            a.allNonZero = allNonZero[i] != 0;
        }
        a.naCount = uint64_t(naCount[i]);
        return a;
    }
};

// What one call of reduceRange shares, read-only, with its chunks.
template <typename Source>
struct ReduceTask {
    const OffsetWalker& outer; // over the margin axes, at position 0; chunks copy it
    const OffsetWalker& inner; // over the inner axes; chunks copy it
    uint64_t firstCell;        // first cell of the range
    const ViewMap& view;       // storageBase is the base of every element offset
    const Source& source;
    Reduction code;
    bool naRm;
    double* out;
    int valuesPerCell;
    bool avx2; // whether the packs' AVX2 loops may run
};

namespace detail {

// Walks the inner positions of one cell from the start, as runs along the
// first inner axis: fn(offset, stride, length, position of the run's first
// element). Restarting sets the coordinates to zero directly: seek(0) would
// divide once per axis for every cell.
template <typename Fn>
inline void forInnerRuns(OffsetWalker& inner, Fn&& fn) {
    if (inner.total == 0) return;
    if (inner.dim.size() <= 1) {
        fn(int64_t(0), inner.dim.empty() ? int64_t(0) : inner.strides[0], inner.total, uint64_t(0));
        return;
    }
    std::fill(inner.index.begin(), inner.index.end(), uint64_t(0));
    inner.offset = 0;
    inner.position = 0;
    uint64_t position = 0;
    inner.forRuns(inner.total, [&](int64_t offset, int64_t stride, uint64_t length) {
        fn(offset, stride, length, position);
        position += length;
    });
}

} // namespace detail

namespace detail {

// Reduces the kLanes cells cell, cell + 1, ... whose elements lie at base,
// base + 1, ... for each inner position; their results are written by one
// loop for the task's code. Kept out of line, so that the loop of single
// cells in reduceCells stays as small as it was.
template <unsigned Keep, typename Source>
__attribute__((noinline)) void reduceLaneBlock(const ReduceTask<Source>& task, OffsetWalker& inner, int64_t base,
                                               uint64_t cell) {
    LaneAccumulators<Keep, unsigned(kLanes)> lanes;
    const uint64_t elements = inner.total;
    forInnerRuns(inner, [&](int64_t offset, int64_t stride, uint64_t length, uint64_t position) {
        for (uint64_t k = 0; k < length; ++k) lanes.add(task.source, base + offset + int64_t(k) * stride, position + k);
    });
    const auto emitLanes = [&](auto code) {
        for (unsigned i = 0; i < unsigned(kLanes); ++i) {
            Accumulator<Keep> accumulator = lanes.lane(i);
            accumulator.close(elements);
            accumulator.emit(code, task.naRm, task.out, cell + i, task.valuesPerCell);
        }
    };
    // The codes of the group emit with the code a constant, so that emit's
    // switches fold away. Any other value takes emit's generic path: none
    // comes here, since R's thread chose the group from the code.
    withCodeOr(
        task.code,
        [&](auto code) {
            if constexpr (kStatisticsOf<decltype(code)::value> == Keep) emitLanes(code);
            else emitLanes(task.code);
        },
        [&] { emitLanes(task.code); });
}

} // namespace detail

// Reduces the cells firstCell + a up to firstCell + b - 1 of the task. Runs
// on a worker thread: reads the task, writes only the results of its cells.
template <unsigned Keep, typename Source>
void reduceCells(const ReduceTask<Source>& task, uint64_t a, uint64_t b) {
    OffsetWalker outer = task.outer;
    OffsetWalker inner = task.inner;
    outer.seek(task.firstCell + a);
    const Source& source = task.source;
    const uint64_t elements = inner.total;
    uint64_t cell = task.firstCell + a;

    auto reduceCell = [&](int64_t base) {
        Accumulator<Keep> accumulator;
        detail::forInnerRuns(inner, [&](int64_t offset, int64_t stride, uint64_t length, uint64_t position) {
            if constexpr (ReadsByLanes<Source>::value && kPackable<Keep>) {
                if (length >= kLongRun) {
                    accumulateRunInBlocks(source, accumulator, base + offset, stride, length, position);
                    return;
                }
            }
            accumulateRun(source, accumulator, base + offset, stride, length, position);
        });
        accumulator.close(elements);
        accumulator.emit(task.code, task.naRm, task.out, cell, task.valuesPerCell);
        ++cell;
    };

    // kLanes cells whose elements lie at base, base + 1, ... for each inner
    // position.
    auto reduceLanes = [&](int64_t base) {
        detail::reduceLaneBlock<Keep>(task, inner, base, cell);
        cell += kLanes;
    };

    // Consecutive cells along the first (merged) margin axis form one run.
    outer.forRuns(task.firstCell + b, [&](int64_t offset, int64_t stride, uint64_t length) {
        const int64_t base = task.view.storageBase + offset;
        uint64_t i = 0;
        if constexpr (ReadsByLanes<Source>::value && kPackable<Keep>) {
            // Each cell's elements form one run: the cells go in packs.
            if (stride == 1 && inner.dim.size() <= 1 && elements >= 1) {
                const int64_t step = inner.dim.empty() ? 0 : inner.strides[0];
                i = reducePacks<Keep>(source, base, step, elements, length, task.code, task.naRm, task.out, cell,
                                      task.avx2);
                cell += i;
            }
        }
        if constexpr (ReadsByLanes<Source>::value) {
            if (stride == 1)
                for (; i + kLanes <= length; i += kLanes) reduceLanes(base + int64_t(i));
        }
        for (; i < length; ++i) reduceCell(base + int64_t(i) * stride);
    });
}

// Reduces the cells start up to end - 1: one parallel region over chunks of
// consecutive cells, or one run on the calling thread below two chunks.
template <unsigned Keep, typename Source>
void reduceRange(const Source& source, const ViewMap& view, const Margins& margins, Reduction code, bool naRm,
                 int threads, double* out, uint64_t start, uint64_t end) {
    const MarginWalkers walkers = marginWalkers(view, margins);
    // Merging axes that continue one another keeps every offset and its
    // position, and makes the runs of the walks as long as the layout allows.
    const OffsetWalker outer = coalescedWalker(walkers.outer.dim, walkers.outer.strides);
    const OffsetWalker inner = coalescedWalker(walkers.inner.dim, walkers.inner.strides);
    end = std::min(end, outer.total);
    if (start >= end) return;
    const ReduceTask<Source> task{outer, inner, start, view, source, code, naRm, out, valuesPerCell(code), hasAvx2()};
    parallelChunks(end - start, threads, [&](uint64_t a, uint64_t b) { reduceCells<Keep>(task, a, b); });
}

// Reduces every cell. A large image with more than one cell is reduced in at
// most 32 batches of consecutive cells, with a check for a user interrupt
// after each batch.
//
// On one thread the batches are ceil(cells / min(cells, 32)) cells each.
// When a batch runs on several threads, every batch opens a parallel region,
// and on a machine busy with other work starting and joining a region costs
// milliseconds (each thread waits for a core): batches are then made large
// enough to give every thread at least one cell and kMinBatchWork elements,
// so that a batch takes about as long as a single-threaded one would and
// small images are not cut into regions that cost more than their work.
constexpr uint64_t kMinBatchWork = uint64_t(1) << 23;

inline uint64_t batchCells(uint64_t cells, uint64_t elements, int threads) {
    const uint64_t batches = std::min(cells, kMaxBatches);
    uint64_t size = (cells + batches - 1) / batches;
    const uint64_t usable = uint64_t(regionThreads(chunkCount(cells, threads, 1)));
    if (usable >= 2) {
        const uint64_t perCell = std::max<uint64_t>(elements / cells, 1);
        const uint64_t forWork = (kMinBatchWork * usable + perCell - 1) / perCell;
        size = std::max({size, usable, forWork});
    }
    return std::min(size, cells);
}

template <unsigned Keep, typename Source>
void reduceInBatches(const Source& source, const ViewMap& view, const Margins& margins, Reduction code, bool naRm,
                     int threads, double* out) {
    const uint64_t cells = marginSize(view.dim, margins);
    if (view.size() > kBatchThreshold && cells > 1) {
        const uint64_t size = batchCells(cells, view.size(), threads);
        for (uint64_t s = 0; s < cells; s += size) {
            reduceRange<Keep>(source, view, margins, code, naRm, threads, out, s, std::min(s + size, cells));
            Rcpp::checkUserInterrupt();
        }
    } else {
        reduceRange<Keep>(source, view, margins, code, naRm, threads, out, uint64_t(0), cells);
    }
}

// Picks the loops of the code's group once, then reduces every cell. This
// is where an unknown code fails, on R's thread and before any region: the
// chunks dispatch the same code again with withCodeOr, which cannot throw.
template <typename Source>
void reduceWith(const Source& source, const ViewMap& view, const Margins& margins, Reduction code, bool naRm,
                int threads, double* out) {
    withStatistics(code, [&](auto keep) {
        reduceInBatches<decltype(keep)::value>(source, view, margins, code, naRm, threads, out);
    });
}

} // namespace kavra
