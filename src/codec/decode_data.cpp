/*
 * Turns the stored type, scaling and byte order, known only at run time, into one compile-time
 * rule, then runs the sparse, whole-image or per-volume reader instantiated for it.
 */
#include "codec/decode.h"

#include "codec/dense_readers.h"
#include "codec/sparse_reader.h"

namespace kavra {

SEXP decodeData(StoredType code, bool swap, double slope, double intercept, const std::string& mode,
                InputCallbacks& callbacks, const ViewMap& fullMap, const ViewMap& volumeMap,
                const Rcpp::NumericVector& volumeNumbers, SEXP volumes, SEXP mask) {
    const ValueConverter converter(swap, slope, intercept);
    return withRule(code, converter.isScaled, converter.swap, [&](auto rule) -> SEXP {
        using Rule = decltype(rule);
        // Must come before the NULL test: a sparse request may leave `volumes` NULL, and
        // decodeImage then fills volumeNumbers with every volume from 0.
        if (mode == "sparse") {
            const VolumeGroups selection = groupVolumes(volumeNumbers);
            return readSparse<Rule>(callbacks, converter, volumeMap, selection, mask);
        }
        if (Rf_isNull(volumes)) return readDense<Rule>(callbacks, converter, fullMap);
        const VolumeGroups selection = groupVolumes(volumeNumbers);
        return readVolumes<Rule>(callbacks, converter, volumeMap, selection);
    });
}

} // namespace kavra
