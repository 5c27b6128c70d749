// What the three reduction front ends (dense, packed and sparse images)
// share: the result vector, and the element types their sources read.
#pragma once

#include "margins/image_checks.h"
#include "margins/reduce_drivers.h"

#include <cstdint>
#include <type_traits>

namespace kavra {

// The result of a reduction: one double per cell, two for "range", every
// element written by emit (no zero fill). The cells are a product of
// extents, at most kMaxElements under the rule of extentsFrom also when an
// inner extent of 0 empties the image, so twice their count fits.
inline Rcpp::NumericVector reductionResult(const Extents& dim, const Margins& margins, Reduction code) {
    return uninitializedVector<REALSXP>(marginSize(dim, margins) * uint64_t(valuesPerCell(code)));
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
