// Checks of packed and sparse images given as separate arguments, shared by
// the reductions and the apply routines and made before their element
// sources are built, so that no source reads outside the vectors it is given.
// The checks the storage routines make of the same arguments (the length of
// packed data, the extents and spatial count of a sparse image) are theirs.
#pragma once

#include "core/array_model.h"
#include "storage/arguments.h"
#include "storage/formats.h"

#include <cstdint>
#include <string>

namespace kavra {

// Storage offsets of a sparse image are split into location and volume by
// the spatial extents of the view, which matches storage only when the
// spatial axes, in any order and direction, occupy the first storage ranks.
inline void requireSpatialFirst(const Layout& layout, int spatial) {
    for (size_t l = 0; l < layout.size() && l < size_t(spatial); ++l) {
        const int rank = layout[l] < 0 ? -layout[l] : layout[l];
        if (rank > spatial)
            Rcpp::stop("The layout of a sparse image must keep its %d spatial axes first in storage", spatial);
    }
}

} // namespace kavra
