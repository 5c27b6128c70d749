#include "core/array_model.h"
#include "geometry/routines.h"

#include <cmath>

using namespace kavra;

namespace {

// Copies the stored elements into view order. Walking the view with the
// storage strides, runs along the first view axis move by one constant
// stride; axes that continue one another are merged into one run.
template <typename T>
void gatherInto(const T* stored, T* out, const ViewMap& map) {
    OffsetWalker walker = coalescedWalker(map.dim, map.viewToStorage);
    T* next = out;
    walker.forRuns(walker.total, [&](int64_t offset, int64_t stride, uint64_t length) {
        const T* from = stored + (map.storageBase + offset);
        if (stride == 1) {
            std::copy(from, from + length, next);
        } else {
            for (uint64_t k = 0; k < length; ++k) next[k] = from[int64_t(k) * stride];
        }
        next += length;
    });
}

template <int RTYPE>
SEXP gather(SEXP data, const ViewMap& map, uint64_t n) {
    using T = typename Rcpp::traits::storage_type<RTYPE>::type;
    Rcpp::Vector<RTYPE> result = uninitializedVector<RTYPE>(n);
    gatherInto(readableData<T>(data), writableData<T>(result), map);
    return result;
}

} // namespace

SEXP viewGather(Rcpp::RObject data, Rcpp::IntegerVector dim, SEXP layout) {
    const Layout layoutVector = layoutFrom(layout);
    const ViewMap map(extentsFrom(dim), layoutVector);
    const uint64_t n = map.size();
    requireElementCount(data, n);

    Rcpp::RObject result = withValueType(data, [&](auto type) { return gather<decltype(type)::value>(data, map, n); });
    setAttributeGuarded(result, R_DimSymbol, dim);
    return result;
}

Rcpp::NumericVector viewIndices(Rcpp::NumericVector indices, Rcpp::IntegerVector dim, SEXP layout) {
    const Layout layoutVector = layoutFrom(layout);
    const ViewMap map(extentsFrom(dim), layoutVector);
    const uint64_t n = map.size();
    const R_xlen_t count = indices.size();
    Rcpp::NumericVector result = uninitializedVector<REALSXP>(uint64_t(count));
    // Each index is placed on its own (one division per axis), so that
    // scattered indices cost no walk.
    OffsetWalker walker(map.dim, map.viewToStorage);
    for (R_xlen_t i = 0; i < count; ++i) {
        walker.seek(indexArgument(indices[i], n, uint64_t(i)));
        result[i] = double(map.storageBase + walker.offset + 1);
    }
    return result;
}
