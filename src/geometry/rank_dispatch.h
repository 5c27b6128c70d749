// The raster that serves an array: a fixed rank for one to five axes, unless
// the caller asks for the generic path, and the dynamic rank otherwise. The
// body is one generic lambda, so every rank runs the same code and the paths
// give the same results and the same failures.
#pragma once

#include "core/array_model.h"

#include <type_traits>

namespace kavra {

template <typename Body>
SEXP withRaster(const RasterSpec& spec, bool generic, Body&& body) {
    if (!generic) {
        switch (spec.dim.size()) {
        case 1: return body(Raster<1>(spec.dim, spec.spatial));
        case 2: return body(Raster<2>(spec.dim, spec.spatial));
        case 3: return body(Raster<3>(spec.dim, spec.spatial));
        case 4: return body(Raster<4>(spec.dim, spec.spatial));
        case 5: return body(Raster<5>(spec.dim, spec.spatial));
        default: break;
        }
    }
    return body(Raster<-1>(spec.dim, spec.spatial));
}

// The same for a routine whose dynamic rank has a body of its own: fixed
// runs for the fixed ranks, dynamic for Raster<-1>.
template <typename Fixed, typename Dynamic>
SEXP withRasterPaths(const RasterSpec& spec, bool generic, Fixed&& fixed, Dynamic&& dynamic) {
    return withRaster(spec, generic, [&](const auto& raster) -> SEXP {
        if constexpr (std::decay_t<decltype(raster)>::isFixed) return fixed(raster);
        else return dynamic(raster);
    });
}

} // namespace kavra
