// Apply over the margins of a sparse image, read through the rank index of
// its mask: each slice has the R type of the values, absent locations read
// as zeros of that type.
#include "margins/apply_slices.h"
#include "margins/image_checks.h"
#include "margins/routines.h"
#include "storage/arguments.h"

using namespace kavra;

// Checks the shape, layout and values against one another first, because the source built at the
// end reads memory without checks; the value type then selects the instance of the slice loop that
// calls fun.
Rcpp::List applyOverMarginSparse(Rcpp::RawVector mask, Rcpp::RObject values, Rcpp::IntegerVector dim, int spatial,
                                 Rcpp::IntegerVector margin, Rcpp::Function fun, Rcpp::Nullable<Rcpp::List> dimnames,
                                 bool simplify, double begin, double end, Rcpp::Nullable<Rcpp::Function> progress,
                                 double interval, SEXP layout) {
    const Extents extents = sparseExtents(dim, spatial);
    const Margins margins = marginsFrom(margin, int(extents.size()));
    const Layout layoutVector = layoutFrom(layout);
    const ViewMap view(extents, layoutVector);
    // The source takes location as offset % spatialSize and volume as offset / spatialSize: with
    // 100 locations, offset 250 is location 50 of volume 2. Volumes stored first would break that
    // split.
    requireSpatialFirst(layoutVector, spatial);
    const auto [spatialSize, elementSize] = splitDims(extents, spatial);
    const MaskIndex index(mask, spatialSize);
    requireValueType(values);
    // Needs the index built above, whose count of set locations determines how many values must
    // exist.
    requireSparseValues(values, index.setCount, elementSize);
    const SEXP names = dimnames.isNull() ? R_NilValue : SEXP(dimnames);
    const SEXP report = progress.isNull() ? R_NilValue : SEXP(progress);
    const int64_t first = sliceArgument(begin), last = sliceArgument(end), every = sliceArgument(interval);
    // Structured bindings cannot be captured by reference before C++20, hence the copies.
    return withValueType(values, [&, spatialSize = spatialSize, elementSize = elementSize](auto type) {
        constexpr int RTYPE = decltype(type)::value;
        using T = RElement<RTYPE>;
        // Borrows the index, which outlives the loop. With 3 volumes, ordinal 4 and volume 2 read
        // values[14].
        const SparseSource<T> source{&index, readableData<T>(values), spatialSize, elementSize, T{}};
        return applySlices<RTYPE>(source, view, margins, fun, names, simplify, first, last, report, every);
    });
}
