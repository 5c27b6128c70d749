// Volume selections: which volumes of an image a decoding call reads, and
// in which request slots of the result each one goes.
#pragma once

#include "core/extents.h"
#include "core/rcpp.h"

#include <cstdint>
#include <vector>

namespace kavra {

// One distinct requested volume and the request indices (0-based,
// ascending) that asked for it.
struct VolumeGroup {
    uint64_t volume;
    std::vector<uint64_t> positions;
};

// The requests grouped for reading: one group per distinct volume, in
// ascending order of the volume, so that the input is consumed front to
// back and each volume is read once however often it was asked for.
struct VolumeGroups {
    std::vector<VolumeGroup> groups;
    uint64_t requestCount = 0;
};

// A volume number truncated toward zero. Numbers that are no volume
// numbers (NaN, -1 and below, 2^64 and above) give the largest count; the
// decoder refuses them before it gets here.
inline uint64_t volumeNumber(double x) {
    if (truncatesToCount(x)) return x > 0 ? uint64_t(x) : 0;
    return UINT64_MAX;
}

VolumeGroups groupVolumes(const Rcpp::NumericVector& volumes);

// Refuses, before anything is read, a volume number that names no volume of
// an image of `volumeCount` volumes: NaN, -1 and below, or at or beyond the
// count once truncated.
void checkVolumeNumbers(const Rcpp::NumericVector& volumes, uint64_t volumeCount);

} // namespace kavra
