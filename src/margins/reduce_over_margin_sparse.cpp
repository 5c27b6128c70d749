// Margin reductions of sparse images, read through the rank index of their
// mask: absent locations are ordinary zeros.
#include "margins/reduce_front_ends.h"
#include "margins/routines.h"
#include "storage/arguments.h"

using namespace kavra;

// Absent locations count as elements: for dim 4x5x3 and margin 3, each cell has 20 elements
// however few locations the mask sets, so "mean" divides by 20 when none is missing.
Rcpp::NumericVector reduceOverMarginSparse(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim,
                                           int spatial, Rcpp::IntegerVector margin, std::string reduction, bool naRm,
                                           int threads, SEXP layout) {
    const Extents extents = sparseExtents(dim, spatial);
    const Margins margins = marginsFrom(margin, int(extents.size()));
    const Reduction code = reductionFromName(reduction);
    const auto [spatialSize, elementSize] = splitDims(extents, spatial);
    // Must outlive the reduction, because the source below keeps a pointer to it.
    const MaskIndex index(mask, spatialSize);
    Rcpp::NumericVector result = reductionResult(extents, margins, code);
    // The sizes are structured bindings, which a C++17 lambda cannot capture by name, hence the
    // init-captures.
    withReducedElement(values, [&, spatialSize = spatialSize, elementSize = elementSize](auto element) {
        using T = decltype(element);
        const Layout layoutVector = layoutFrom(layout);
        const ViewMap view(extents, layoutVector);
        requireSpatialFirst(layoutVector, spatial);
        // Checked against the mask's set count before the source that reads the values is built.
        requireSparseValues(values, index.setCount, elementSize);
        const SparseSource<T> source{&index, readableData<T>(values), spatialSize, elementSize, T(0)};
        reduceWith(source, view, margins, code, naRm, threads, REAL(result));
    });
    return result;
}
