// Reading the margin and reduction arguments, and the walkers of a margin.
#include "margins/margins.h"
#include "margins/reduction.h"

namespace kavra {

Margins marginsFrom(const Rcpp::IntegerVector& margin, int nDims) {
    Margins result;
    result.reserve(size_t(margin.size()));
    for (R_xlen_t k = 0; k < margin.size(); ++k) {
        const int entry = margin[k];
        if (entry == NA_INTEGER || entry < 1 || entry > nDims)
            Rcpp::stop("Margin %d is out of range for an array with %d dimensions", uint64_t(k) + 1, nDims);
        result.push_back(entry - 1);
    }
    // Repetitions are looked for only once every entry is known to be in
    // range, so an out-of-range entry wins wherever a repetition lies.
    std::vector<bool> seen(size_t(nDims), false);
    for (int32_t axis : result) {
        if (seen[size_t(axis)]) Rcpp::stop("Margin contains a repeated dimension");
        seen[size_t(axis)] = true;
    }
    return result;
}

Reduction reductionFromName(const std::string& name) {
    const int code = codeOf<Reduction>(name);
    if (code < 0) Rcpp::stop("Unknown reduction \"%s\"", name);
    return Reduction(code);
}

MarginWalkers marginWalkers(const ViewMap& view, const Margins& margins) {
    std::vector<bool> isMargin(view.dim.size(), false);
    Extents outerDim, innerDim;
    Strides outerStrides, innerStrides;
    for (int32_t m : margins) {
        isMargin[size_t(m)] = true;
        outerDim.push_back(view.dim[size_t(m)]);
        outerStrides.push_back(view.viewToStorage[size_t(m)]);
    }
    for (size_t a = 0; a < view.dim.size(); ++a) {
        if (isMargin[a]) continue;
        innerDim.push_back(view.dim[a]);
        innerStrides.push_back(view.viewToStorage[a]);
    }
    return MarginWalkers{OffsetWalker(std::move(outerDim), std::move(outerStrides)),
                         OffsetWalker(std::move(innerDim), std::move(innerStrides))};
}

} // namespace kavra
