#include "core/view_map.h"

namespace kavra {

Layout layoutFrom(SEXP layout) {
    if (Rf_isNull(layout) || Rf_xlength(layout) == 0) return Layout();
    Rcpp::IntegerVector entries(layout);
    return Layout(entries.begin(), entries.end());
}

ViewMap::ViewMap(const Extents& dimensions, const Layout& layout)
    : axes(dimensions.size()), reversed(dimensions.size(), false), dim(dimensions) {
    const int n = int(dim.size());
    if (layout.empty()) {
        for (int l = 0; l < n; ++l) axes[l] = l;
    } else {
        if (int64_t(layout.size()) != n) Rcpp::stop("Layout must have one entry per dimension (%d)", n);
        std::vector<bool> named(n, false);
        for (int l = 0; l < n; ++l) {
            const int32_t entry = layout[l];
            if (entry == NA_INTEGER || entry == 0 || entry > n || entry < -n)
                Rcpp::stop("Layout entries must be non-zero storage ranks between 1 and %d", n);
            const int rank = entry < 0 ? -entry : entry;
            if (named[rank - 1]) Rcpp::stop("Layout must name each storage axis exactly once");
            named[rank - 1] = true;
            axes[l] = rank - 1;
            reversed[l] = entry < 0;
        }
    }
    // Maps are built of extents read by extentsFrom; extents a routine
    // derives itself are held to the same rule here. Under it every stride
    // and base below is a product of extents, at most kMaxElements, so the
    // signed arithmetic cannot overflow, also beside an extent of 0.
    elementCount(dim);

    storageDim.assign(n, 0);
    for (int l = 0; l < n; ++l) storageDim[axes[l]] = dim[l];

    Strides storageStride(n), viewStride(n);
    int64_t s = 1, v = 1;
    for (int k = 0; k < n; ++k) {
        storageStride[k] = s;
        viewStride[k] = v;
        s *= int64_t(storageDim[k]);
        v *= int64_t(dim[k]);
    }

    viewToStorage.assign(n, 0);
    storageToView.assign(n, 0);
    for (int l = 0; l < n; ++l) {
        const int r = axes[l];
        const int64_t last = dim[l] == 0 ? 0 : int64_t(dim[l]) - 1;
        if (!reversed[l]) {
            viewToStorage[l] = storageStride[r];
            storageToView[r] = viewStride[l];
        } else {
            viewToStorage[l] = -storageStride[r];
            storageToView[r] = -viewStride[l];
            storageBase += storageStride[r] * last;
            viewBase += viewStride[l] * last;
        }
    }
}

uint64_t ViewMap::size() const {
    uint64_t product = 1;
    for (uint64_t extent : dim) product *= extent;
    return product;
}

} // namespace kavra
