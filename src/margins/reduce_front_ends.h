// What the three reduction front ends (dense, packed and sparse images)
// share: the result vector, and the element types their sources read.
#pragma once

#include "margins/image_checks.h"
#include "margins/reduce_drivers.h"

#include <cstdint>
#include <type_traits>

namespace kavra {

// The result of a reduction: one double per cell, two for "range", every
// element written by emit (no zero fill). Refuses a cell count that cannot
// be addressed before anything is allocated.
inline Rcpp::NumericVector reductionResult(const Extents& dim, const Margins& margins, Reduction code) {
    // Margin extents multiply without wrapping only below this bound; an
    // inner extent of 0 makes the image empty but not its cells.
    uint64_t cells = 1;
    for (int32_t m : margins) {
        if (__builtin_mul_overflow(cells, dim[size_t(m)], &cells) || cells > kMaxElements)
            Rcpp::stop("Margins imply more cells than can be addressed");
    }
    return uninitializedVector<REALSXP>(cells * uint64_t(valuesPerCell(code)));
}

// Calls fn with a zero of the element type that dense or sparse values of x
// are reduced as: int32_t for logical and integer data (one
// instance for both), double for double data. Complex data are refused
// with the reductions' own message, any other type with the storage-mode
// message.
template <typename Fn>
void withReducedElement(SEXP x, Fn&& fn) {
    if (TYPEOF(x) == CPLXSXP) Rcpp::stop("Complex data are not supported by kvreduce()");
    withValueType<LGLSXP, INTSXP, REALSXP>(x, [&](auto type) {
        using T = std::conditional_t<decltype(type)::value == REALSXP, double, int32_t>;
        fn(T(0));
    });
}

} // namespace kavra
