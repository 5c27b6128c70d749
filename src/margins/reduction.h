// The thirteen reductions, the accumulator that takes the elements of one
// cell, and emit, which turns a filled accumulator into the cell's result
// with R's rules for missing values.
#pragma once

#include "core/code_set.h"
#include "core/failure.h"
#include "core/rcpp.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace kavra {

// What an accumulator keeps. Every reduction needs the count of missing
// elements; beyond that each needs only some of the running statistics, so
// the element loops are instantiated per group of reductions and keep just
// those. A group computes its statistics exactly as the full accumulator
// does, in element order, so the results are the same bit for bit.
enum Statistics : unsigned {
    kSums = 1u,      // sum
    kSquares = 2u,   // sumSquares
    kExtremes = 4u,  // min and max
    kPositions = 8u, // minPosition and maxPosition
    kProduct = 16u,  // product
    kNonZero = 32u,  // anyNonZero and allNonZero
    kEverything = 63u
};

// The reductions, in code order: code, name and the group of statistics
// that the code's loops keep.
#define KAVRA_REDUCTIONS(X)                          \
    X(Sum, "sum", kSums)                             \
    X(Mean, "mean", kSums)                           \
    X(Min, "min", kExtremes)                         \
    X(Max, "max", kExtremes)                         \
    X(Range, "range", kExtremes)                     \
    X(Prod, "prod", kProduct)                        \
    X(Var, "var", kSums | kSquares)                  \
    X(Sd, "sd", kSums | kSquares)                    \
    X(WhichMin, "which.min", kExtremes | kPositions) \
    X(WhichMax, "which.max", kExtremes | kPositions) \
    X(Any, "any", kNonZero)                          \
    X(All, "all", kNonZero)                          \
    X(CountNA, "countNA", 0u)

// The codes are the library's own (core/code_set.h): R names the reduction.
KAVRA_CODE_SET(Reduction, "reduction", KAVRA_REDUCTIONS);

Reduction reductionFromName(const std::string& name);

constexpr int valuesPerCell(Reduction code) { return code == Reduction::Range ? 2 : 1; }

// The groups of statistics that have loops of their own.
#define KAVRA_STATISTICS_GROUPS(X) \
    X(kSums)                       \
    X(kSums | kSquares)            \
    X(kExtremes)                   \
    X(kExtremes | kPositions)      \
    X(kProduct)                    \
    X(kNonZero)                    \
    X(0u)

namespace detail {

#define KAVRA_REDUCTION_STATISTICS(code, name, statistics) statistics,
constexpr unsigned kReductionStatistics[] = {KAVRA_REDUCTIONS(KAVRA_REDUCTION_STATISTICS)};
#undef KAVRA_REDUCTION_STATISTICS

#define KAVRA_STATISTICS_GROUP(group) group,
constexpr unsigned kStatisticsGroups[] = {KAVRA_STATISTICS_GROUPS(KAVRA_STATISTICS_GROUP)};
#undef KAVRA_STATISTICS_GROUP

template <size_t N>
constexpr bool isOneOf(unsigned keep, const unsigned (&groups)[N]) {
    for (const unsigned group : groups)
        if (group == keep) return true;
    return false;
}

// Whether the loops can keep a group: within kEverything, with the extremes
// wherever their positions are (the positions move with them) and the sums
// wherever the squares are (the packs add them together).
constexpr bool isWhole(unsigned keep) {
    return (keep & ~unsigned(kEverything)) == 0 && ((keep & kPositions) == 0 || (keep & kExtremes) != 0) &&
           ((keep & kSquares) == 0 || (keep & kSums) != 0);
}

constexpr bool groupsMatchReductions() {
    for (const unsigned keep : kReductionStatistics)
        if (!isOneOf(keep, kStatisticsGroups)) return false;
    for (const unsigned group : kStatisticsGroups)
        if (!isWhole(group) || !isOneOf(group, kReductionStatistics)) return false;
    return true;
}
static_assert(groupsMatchReductions(),
              "every reduction's statistics are a dispatched group, and every group is whole and some reduction's");

} // namespace detail

// The statistics that the loops of a reduction keep, fixed at compile time.
template <Reduction Code>
constexpr unsigned kStatisticsOf = detail::kReductionStatistics[int(Code)];

// Calls fn with std::integral_constant<Reduction, code>; an unknown code is
// an internal error, so this runs on R's thread only (a worker thread
// dispatches a code, already checked, with withCodeOr).
template <typename Fn>
decltype(auto) withReduction(Reduction code, Fn&& fn) {
    return withCode(code, fn);
}

// Calls fn with std::integral_constant<unsigned, kStatisticsOf<code>>, so that
// a routine picks the loops of the code's group once per call; an unknown
// code is an internal error, as for withReduction.
template <typename Fn>
decltype(auto) withStatistics(Reduction code, Fn&& fn) {
    const unsigned keep = withReduction(code, [](auto reduction) { return kStatisticsOf<decltype(reduction)::value>; });
    switch (keep) {
#define KAVRA_STATISTICS_CASE(group) \
    case group: return fn(std::integral_constant<unsigned, group>());
        KAVRA_STATISTICS_GROUPS(KAVRA_STATISTICS_CASE)
#undef KAVRA_STATISTICS_CASE
    default: failInternal("no loops for the statistics group " + std::to_string(keep));
    }
}

// The running statistics of one cell. A fresh accumulator is made for every
// cell on the stack of the thread that reduces it; the statistics outside
// Keep stay at their initial values and are never read for a code of the
// group.
template <unsigned Keep = kEverything>
struct Accumulator {
    double sum = 0;
    double sumSquares = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double product = 1;
    uint64_t minPosition = 0;
    uint64_t maxPosition = 0;
    uint64_t count = 0;
    uint64_t naCount = 0;
    bool anyNonZero = false;
    bool allNonZero = true;

    // Adds the element at 0-based position `position` of the cell; `value`
    // is NaN exactly when the element is missing (see reducedValue). Missing
    // elements are usually rare or come in long stretches, so the test is a
    // well-predicted branch; the update after it is the same for every code.
    inline void add(double value, uint64_t position) {
        if (__builtin_expect(value != value, 0)) {
            ++naCount;
            return;
        }
        if constexpr ((Keep & kSums) != 0) sum = sum + value;
        if constexpr ((Keep & kSquares) != 0) sumSquares = sumSquares + value * value;
        if constexpr ((Keep & kProduct) != 0) product = product * value;
        if constexpr ((Keep & kExtremes) != 0) {
            // Strict comparisons: ties keep the first position, +Inf never
            // lowers the starting minimum and -Inf never raises the maximum.
            // Selects rather than branches: in small cells a new extreme is
            // common and would be mispredicted.
            const bool lower = value < min;
            const bool higher = value > max;
            min = lower ? value : min;
            max = higher ? value : max;
            if constexpr ((Keep & kPositions) != 0) {
                // Every element of a cell is added, in order: the first
                // element present is the one whose position equals the
                // number of missing elements before it. It holds both
                // positions until an element moves them, so that a cell of
                // +Inf (or -Inf) after missing elements points at an element.
                const bool first = position == naCount;
                minPosition = lower || first ? position : minPosition;
                maxPosition = higher || first ? position : maxPosition;
            }
        }
        if constexpr ((Keep & kNonZero) != 0) {
            // The value is not NaN here, so it is zero exactly when its bits
            // other than the sign are: -0.0 counts as zero.
            uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            const bool nonZero = (bits << 1) != 0;
            anyNonZero = anyNonZero | nonZero;
            allNonZero = allNonZero & nonZero;
        }
        (void)position;
    }

    // After the last of `elements` elements: the count of those not missing.
    void close(uint64_t elements) { count = elements - naCount; }

    // Writes the result of `code` for cell `cell` to out[cell * valuesPerCell]
    // (and, for "range", the maximum to the element after it).
    void emit(Reduction code, bool naRm, double* out, uint64_t cell, int valuesPerCell) const;

    // emit for a code fixed at compile time, for loops that emit many cells.
    template <Reduction Code>
    void emitAs(bool naRm, double* out, uint64_t cell, int valuesPerCell) const;
};

// The one-pass sample variance over the running sums, n = count >= 2, each
// operation rounded in this order; cancellation below 0 gives 0.
inline double varianceOf(double sum, double sumSquares, double n) {
    const double mean = sum / n;
    double t = n * mean;
    t = t * mean;
    double var = (sumSquares - t) / (n - 1);
    if (var < 0) var = 0;
    return var;
}

// With the code a constant, emit's switches fold away.
template <unsigned Keep>
template <Reduction code>
inline __attribute__((always_inline)) void Accumulator<Keep>::emitAs(bool naRm, double* out, uint64_t cell,
                                                                     int perCell) const {
    emit(code, naRm, out, cell, perCell);
}

// Every code of the list has its case in the first switch: a code without
// one is a compile error here, where it would otherwise leave its cells NA.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
template <unsigned Keep>
inline __attribute__((always_inline)) void Accumulator<Keep>::emit(Reduction code, bool naRm, double* out,
                                                                   uint64_t cell, int perCell) const {
    const double inf = std::numeric_limits<double>::infinity();
    double d = NA_REAL, e = NA_REAL;
    if (naCount == 0 || naRm) {
        const bool some = count >= 1;
        const double n = double(count);
        switch (code) {
        case Reduction::Sum: d = some ? sum : 0; break;
        case Reduction::Mean: d = some ? sum / n : R_NaN; break;
        case Reduction::Min: d = some ? min : inf; break;
        case Reduction::Max: d = some ? max : -inf; break;
        case Reduction::Range:
            d = some ? min : inf;
            e = some ? max : -inf;
            break;
        case Reduction::Prod: d = some ? product : 1; break;
        case Reduction::Var:
            if (count >= 2) d = varianceOf(sum, sumSquares, n);
            break;
        case Reduction::Sd:
            if (count >= 2) d = std::sqrt(varianceOf(sum, sumSquares, n));
            break;
        case Reduction::WhichMin:
            if (some) d = double(minPosition + 1);
            break;
        case Reduction::WhichMax:
            if (some) d = double(maxPosition + 1);
            break;
        case Reduction::Any: d = some && anyNonZero ? 1 : 0; break;
        case Reduction::All: d = !some || allNonZero ? 1 : 0; break;
        case Reduction::CountNA: d = double(naCount); break;
        }
    } else {
        // Missing elements were met and are not removed: R's three-valued
        // logic for "any" and "all", NA for everything else.
        switch (code) {
        case Reduction::Any:
            if (anyNonZero) d = 1;
            break;
        case Reduction::All:
            if (!allNonZero) d = 0;
            break;
        case Reduction::CountNA: d = double(naCount); break;
        default: break;
        }
    }
    out[cell * uint64_t(perCell)] = d;
    if (perCell > 1) out[cell * uint64_t(perCell) + 1] = e;
}
#pragma GCC diagnostic pop

} // namespace kavra
