/*
 * Sorts requested volume numbers into one group per distinct volume, so a forward-only reader can
 * fetch each once; the check against the volume count is a separate call.
 */
#include "codec/volumes.h"

#include <algorithm>
#include <utility>

namespace kavra {

VolumeGroups groupVolumes(const Rcpp::NumericVector& volumes) {
    const uint64_t count = uint64_t(volumes.size());
    std::vector<std::pair<uint64_t, uint64_t>> requests;
    requests.reserve(count);
    for (uint64_t i = 0; i < count; ++i) requests.emplace_back(volumeNumber(volumes[R_xlen_t(i)]), i);
    // Pairs order by volume, then request index, so duplicates become adjacent: volumes 5, 2, 5
    // give volume 2 position 1 and volume 5 positions 0 and 2.
    std::sort(requests.begin(), requests.end());

    VolumeGroups selection;
    selection.requestCount = count;
    for (const auto& request : requests) {
        if (selection.groups.empty() || selection.groups.back().volume != request.first)
            selection.groups.push_back(VolumeGroup{request.first, {}});
        selection.groups.back().positions.push_back(request.second);
    }
    return selection;
}

void checkVolumeNumbers(const Rcpp::NumericVector& volumes, uint64_t volumeCount) {
    const R_xlen_t count = volumes.size();
    for (R_xlen_t i = 0; i < count; ++i) {
        const double x = volumes[i];
        if (volumeNumber(x) < volumeCount) continue;
        // Handled apart because volumeCount - 1 would wrap around in the message below.
        if (volumeCount == 0)
            Rcpp::stop("Entry %d of volumes names no volume: the image has no volumes", uint64_t(i) + 1);
        Rcpp::stop("Entry %d of volumes names no volume: volume numbers run from 0 to %d", uint64_t(i) + 1,
                   volumeCount - 1);
    }
}

} // namespace kavra
