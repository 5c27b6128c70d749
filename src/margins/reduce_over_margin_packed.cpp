// Margin reductions of packed images, read in place: one instance of the
// loops per stored type, scaled or not.
#include "margins/reduce_front_ends.h"
#include "margins/routines.h"

using namespace kavra;

Rcpp::NumericVector reduceOverMarginPacked(Rcpp::RawVector data, std::string type, Rcpp::IntegerVector dim,
                                           Rcpp::IntegerVector margin, std::string reduction, double slope,
                                           double intercept, bool naRm, int threads, SEXP layout) {
    const Extents extents = extentsFrom(dim);
    const Margins margins = marginsFrom(margin, int(extents.size()));
    const Reduction code = reductionFromName(reduction);
    Rcpp::NumericVector result = reductionResult(extents, margins, code);
    const NarrowType narrow = narrowTypeFromName(type);
    const ViewMap view(extents, layoutFrom(layout));
    // Every element of the view is read: the bytes must hold them all.
    requirePackedLength(data, narrow, view.size(), type);
    const uint8_t* raw = static_cast<const uint8_t*>(readableData(data));
    withNarrowType(narrow, [&](auto stored) {
        withScaling(isScaling(slope, intercept), [&](auto scaled) {
            constexpr bool Scaled = decltype(scaled)::value;
            const PackedSource<decltype(stored)::value, Scaled> source{raw, slope, intercept};
            reduceWith(source, view, margins, code, naRm, threads, REAL(result));
        });
    });
    return result;
}
