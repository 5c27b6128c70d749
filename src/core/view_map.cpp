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
    // Offsets are signed 64-bit: refuse images whose element count could not
    // be addressed before any stride is formed.
    elementCount(dim);

    storageDim.assign(n, 0);
    for (int l = 0; l < n; ++l) storageDim[axes[l]] = dim[l];

    // Strides are products of extents; with an extent of 0 they may wrap,
    // but then no element is ever visited. Unsigned arithmetic keeps that defined.
    std::vector<uint64_t> storageStride(n), viewStride(n);
    uint64_t s = 1, v = 1;
    for (int k = 0; k < n; ++k) {
        storageStride[k] = s;
        viewStride[k] = v;
        s *= storageDim[k];
        v *= dim[k];
    }

    viewToStorage.assign(n, 0);
    storageToView.assign(n, 0);
    uint64_t storageBaseBits = 0, viewBaseBits = 0;
    for (int l = 0; l < n; ++l) {
        const int r = axes[l];
        const uint64_t last = dim[l] == 0 ? 0 : dim[l] - 1;
        if (!reversed[l]) {
            viewToStorage[l] = int64_t(storageStride[r]);
            storageToView[r] = int64_t(viewStride[l]);
        } else {
            viewToStorage[l] = -int64_t(storageStride[r]);
            storageToView[r] = -int64_t(viewStride[l]);
            storageBaseBits += storageStride[r] * last;
            viewBaseBits += viewStride[l] * last;
        }
    }
    storageBase = int64_t(storageBaseBits);
    viewBase = int64_t(viewBaseBits);
}

uint64_t ViewMap::size() const {
    uint64_t product = 1;
    for (uint64_t extent : dim) product *= extent;
    return product;
}

} // namespace kavra
