// The sparse route of the decoder: the values of the present locations of
// the requested volumes, with their location mask.
#pragma once

#include "codec/input.h"
#include "codec/stored_type.h"
#include "codec/volumes.h"
#include "core/array_model.h"

namespace kavra {

// Not built yet: a sparse request ends here, after every check that comes
// before reading, with nothing read.
template <class Rule>
SEXP readSparse(InputCallbacks& callbacks, const ValueConverter& converter, const ViewMap& volumeMap,
                const VolumeGroups& selection, SEXP mask) {
    (void)callbacks;
    (void)converter;
    (void)volumeMap;
    (void)selection;
    (void)mask;
    Rcpp::stop("Sparse decoding is not available yet: read the volumes with mode \"dense\" instead");
}

} // namespace kavra
