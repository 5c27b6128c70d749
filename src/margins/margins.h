// Margins: the axes that index the cells of a margin operation.
//
// Every combination of margin indices is one cell, the first margin entry
// fastest. The elements of a cell are reached by running over the other
// (inner) axes in ascending order, the lowest fastest: R's column-major
// order of the cell's sub-array with the margin axes dropped.
#pragma once

#include "core/array_model.h"

#include <cstdint>
#include <vector>

namespace kavra {

using Margins = std::vector<int32_t>;

// The 0-based margin axes of a 1-based `margin` argument, in the caller's
// order. Refuses an entry that is NA or outside 1..nDims (naming its
// position), and, once every entry is in range, a repeated axis.
Margins marginsFrom(const Rcpp::IntegerVector& margin, int nDims);

// The number of cells: the product of the margin extents, 1 for no margins.
inline uint64_t marginSize(const Extents& dim, const Margins& margins) {
    uint64_t cells = 1;
    for (int32_t m : margins) cells *= dim[m];
    return cells;
}

// The two walkers of a margin operation over a view map: `outer` over the
// margin axes in margin order (its position c is cell c), `inner` over the
// other axes in ascending order (its position j is element j of a cell).
// Element j of cell c lies at view.storageBase + outer offset + inner offset.
struct MarginWalkers {
    OffsetWalker outer;
    OffsetWalker inner;
};

MarginWalkers marginWalkers(const ViewMap& view, const Margins& margins);

} // namespace kavra
