#include "margins/apply_slices.h"

#include <climits>
#include <cmath>
#include <limits>

namespace kavra {

int64_t sliceArgument(double x) {
    // -2^63 is exact in a double; 2^63 is the first value past the range.
    constexpr double kLow = -9223372036854775808.0;
    if (std::isnan(x) || x < kLow || x >= -kLow) return std::numeric_limits<int64_t>::min();
    return int64_t(x);
}

CallbackCall::CallbackCall(SEXP function) : call(Rcpp::unwindProtect([&] { return Rf_lang2(function, R_NilValue); })) {}

void CallbackCall::report(double value) const {
    SEXP expression = call;
    guard([&] {
        // The new value is protected by the call as soon as it is made.
        SETCADR(expression, Rf_ScalarReal(value));
        return Rf_eval(expression, R_GlobalEnv);
    });
}

namespace {

bool isList(SEXP x) { return TYPEOF(x) == VECSXP || TYPEOF(x) == LISTSXP; }

} // namespace

SliceAttributes::SliceAttributes(const Extents& innerDim, SEXP dimnamesValue) {
    if (innerDim.size() >= 2) {
        Rcpp::IntegerVector extents(Rcpp::no_init(R_xlen_t(innerDim.size())));
        for (size_t a = 0; a < innerDim.size(); ++a) {
            // Inner extents of two or more axes come from an R "dim" or an R
            // integer vector, so they fit; anything else is refused here.
            if (innerDim[a] > uint64_t(INT_MAX)) Rcpp::stop("Slice extent %d is too large for R", innerDim[a]);
            extents[R_xlen_t(a)] = int(innerDim[a]);
        }
        dim = extents;
        dimnames = dimnamesValue;
        return;
    }
    if (dimnamesValue == R_NilValue) return;
    // R's own message for dimnames that are no list.
    if (!isList(dimnamesValue)) Rcpp::stop("'dimnames' must be a list");
    if (Rf_xlength(dimnamesValue) != 1) return;
    names = TYPEOF(dimnamesValue) == VECSXP ? VECTOR_ELT(dimnamesValue, 0) : CAR(dimnamesValue);
}

void SliceAttributes::setOn(SEXP slice) const {
    if (SEXP(dim) != R_NilValue) {
        Rf_setAttrib(slice, R_DimSymbol, dim);
        if (dimnames != R_NilValue) Rf_setAttrib(slice, R_DimNamesSymbol, dimnames);
    } else if (names != R_NilValue) {
        Rf_setAttrib(slice, R_NamesSymbol, names);
    }
}

} // namespace kavra
