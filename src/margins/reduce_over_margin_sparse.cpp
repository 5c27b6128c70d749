// Margin reductions of sparse images, read through the rank index of their
// mask: absent locations are ordinary zeros.
#include "margins/reduce_front_ends.h"
#include "margins/routines.h"
#include "storage/arguments.h"

using namespace kavra;

namespace {

// Offsets are split into location and volume by the spatial extents of the
// view, which matches storage only when the spatial axes, in any order and
// direction, occupy the first storage ranks.
void requireSpatialFirst(const Layout& layout, int spatial) {
    for (size_t l = 0; l < layout.size() && l < size_t(spatial); ++l) {
        const int rank = layout[l] < 0 ? -layout[l] : layout[l];
        if (rank > spatial)
            Rcpp::stop("The layout of a sparse image must keep its %d spatial axes first in storage", spatial);
    }
}

} // namespace

Rcpp::NumericVector reduceOverMarginSparse(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim,
                                           int spatial, Rcpp::IntegerVector margin, std::string reduction, bool naRm,
                                           int threads, SEXP layout) {
    const Extents extents = extentsFrom(dim);
    elementCount(extents);
    const Margins margins = marginsFrom(margin, int(extents.size()));
    const Reduction code = reductionFromName(reduction);
    spatialCountArgument(spatial, extents.size());
    const auto [spatialSize, elementSize] = splitDims(extents, spatial);
    const MaskIndex index(mask, spatialSize);
    Rcpp::NumericVector result = reductionResult(extents, margins, code);
    withReducedElement(values, [&, spatialSize = spatialSize, elementSize = elementSize](auto element) {
        using T = decltype(element);
        const Layout layoutVector = layoutFrom(layout);
        const ViewMap view(extents, layoutVector);
        requireSpatialFirst(layoutVector, spatial);
        requireSparseValues(values, index.setCount, elementSize);
        const SparseSource<T> source{&index, readableData<T>(values), spatialSize, elementSize, T(0)};
        reduceWith(source, view, margins, code, naRm, threads, REAL(result));
    });
    return result;
}
