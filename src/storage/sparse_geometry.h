// How the geometry of a sparse image splits into locations and volumes.
#pragma once

#include "core/extents.h"

#include <cstdint>
#include <utility>

namespace kavra {

// (spatialSize, elementSize): the product of the first `spatial` extents (1
// when spatial <= 0), and the product of the others, taken only when
// 0 <= spatial < number of extents (1 otherwise).
inline std::pair<uint64_t, uint64_t> splitDims(const Extents& dim, int32_t spatial) {
    uint64_t spatialSize = 1, elementSize = 1;
    const int64_t n = int64_t(dim.size());
    for (int64_t k = 0; k < n && k < spatial; ++k) spatialSize *= dim[k];
    if (spatial >= 0 && spatial < n)
        for (int64_t k = spatial; k < n; ++k) elementSize *= dim[k];
    return {spatialSize, elementSize};
}

} // namespace kavra
