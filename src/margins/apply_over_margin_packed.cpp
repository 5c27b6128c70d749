// Apply over the margins of a packed image, read in place under its layout:
// each slice is a double vector of the scaled values.
#include "margins/apply_slices.h"
#include "margins/image_checks.h"
#include "margins/routines.h"

using namespace kavra;

Rcpp::List applyOverMarginPacked(Rcpp::RawVector data, std::string type, Rcpp::IntegerVector dim,
                                 Rcpp::IntegerVector margin, Rcpp::Function fun, double slope, double intercept,
                                 Rcpp::Nullable<Rcpp::List> dimnames, bool simplify, double begin, double end,
                                 Rcpp::Nullable<Rcpp::Function> progress, double interval, SEXP layout) {
    const Extents extents = extentsFrom(dim);
    const Margins margins = marginsFrom(margin, int(extents.size()));
    const ViewMap view(extents, layoutFrom(layout));
    const NarrowType narrow = narrowTypeFromName(type);
    // Every element of the view is read: the bytes must hold them all.
    requirePackedLength(data, narrow, view.size(), type);
    const uint8_t* raw = static_cast<const uint8_t*>(readableData(data));
    const SEXP names = dimnames.isNull() ? R_NilValue : SEXP(dimnames);
    const SEXP report = progress.isNull() ? R_NilValue : SEXP(progress);
    const int64_t first = sliceArgument(begin), last = sliceArgument(end), every = sliceArgument(interval);
    return withNarrowType(narrow, [&](auto stored) {
        constexpr NarrowType Type = decltype(stored)::value;
        return withScaling(isScaling(slope, intercept), [&](auto scaled) {
            constexpr bool Scaled = decltype(scaled)::value;
            const PackedSource<Type, Scaled> source{raw, slope, intercept};
            return applySlices<REALSXP>(source, view, margins, fun, names, simplify, first, last, report, every);
        });
    });
}
