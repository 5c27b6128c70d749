// Checks of packed and sparse images given as separate arguments, shared by
// the reductions and the apply routines and made before their element
// sources are built, so that no source reads outside the vectors it is given.
#pragma once

#include "core/array_model.h"
#include "storage/formats.h"

#include <cstdint>
#include <string>

namespace kavra {

// The raw vector of a packed image must hold every element of the view.
inline void requirePackedBytes(const Rcpp::RawVector& data, NarrowType narrow, uint64_t elements,
                               const std::string& type) {
    const uint64_t width = uint64_t(narrowWidth(narrow));
    const uint64_t bytes = uint64_t(data.size());
    if (bytes / width < elements)
        Rcpp::stop("Packed data of %d bytes are too short for %d elements of type %s", bytes, elements, type);
}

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
