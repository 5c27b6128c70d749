// Dispatch on the R type of dense data and on the scaling of stored values,
// resolved once per call into a template argument.
#pragma once

#include "core/failure.h"
#include "core/rcpp.h"

#include <type_traits>

namespace kavra {

// The element type that R keeps for an R type (int for logical data).
template <int RTYPE>
using RElement = typename Rcpp::traits::storage_type<RTYPE>::type;

namespace detail {

template <int First, int... Rest, typename Fn>
decltype(auto) dispatchValueType(int type, SEXP x, Fn& fn) {
    if (type == First) return fn(std::integral_constant<int, First>());
    if constexpr (sizeof...(Rest) > 0) {
        return dispatchValueType<Rest...>(type, x, fn);
    } else {
        failUnsupportedMode(x);
    }
}

} // namespace detail

// Calls fn with std::integral_constant<int, RTYPE> for the R type of x,
// which must be one of Allowed (by default the four dense types); any other
// type is refused with the storage-mode message. Routines that refuse some
// dense type with a message of their own do so before calling this.
template <int... Allowed, typename Fn>
decltype(auto) withValueType(SEXP x, Fn&& fn) {
    if constexpr (sizeof...(Allowed) == 0) {
        return detail::dispatchValueType<LGLSXP, INTSXP, REALSXP, CPLXSXP>(TYPEOF(x), x, fn);
    } else {
        return detail::dispatchValueType<Allowed...>(TYPEOF(x), x, fn);
    }
}

// Refuses x unless its R type is one of Allowed (by default the four dense
// types), with the message withValueType gives.
template <int... Allowed>
void requireValueType(SEXP x) {
    withValueType<Allowed...>(x, [](auto) {});
}

// Calls fn with std::bool_constant<Scaled>, so that loops are instantiated
// for scaled and unscaled reads and the choice is made once per call.
template <typename Fn>
decltype(auto) withScaling(bool scaled, Fn&& fn) {
    if (scaled) return fn(std::true_type());
    return fn(std::false_type());
}

} // namespace kavra
