// Whether R objects carry attributes, through R's API.
//
// An object carries attributes when it has at least one, of any name; R NULL
// has none. The S4 bit and the object bit are no attributes: an object with
// either and no attributes (asS4() makes one; the object bit alone only C
// code sets) counts as unattributed, as R's ANY_ATTRIB tells from R 4.5 on.
//
// hasAttributes() answers for one object. AttributeTest answers for the
// many results of one call: the apply loop's result collection makes one per
// call where the results may form one vector (margins/result_sink.h), and
// the typed collector's tests use it inside the unwind-protected region that
// called the R function, where a region of its own would only add cost.
// Nothing is kept from one call to the next.
#pragma once

#include "core/guarded_r.h"
#include "core/rcpp.h"

#include <Rversion.h>

namespace kavra {

#if R_VERSION >= R_Version(4, 5, 0)

inline bool hasAttributes(SEXP x) { return ANY_ATTRIB(x); }

class AttributeTest {
public:
    bool inRegion(SEXP x) const { return ANY_ATTRIB(x); }
};

#else

// R before 4.5 has no such test in its API, and identical() answers it: an
// empty logical vector, the probe, is given x's attributes and object bits
// (SHALLOW_DUPLICATE_ATTRIB) and compared with an empty one without
// attributes that has x's S4 bit (`bare`). When the two differ and x has
// the object bit without a class attribute, that bit alone may be what
// differs: it is cleared from the probe and the two are compared again,
// since only attributes count. Copying attributes allocates when there are
// any, which can raise an R error, so this runs under unwind protection;
// `reset`, an empty vector without attributes or bits, takes x's attributes
// off the probe again.
namespace detail {

inline bool probeAttributes(SEXP probe, SEXP bare, SEXP reset, SEXP x) {
    SHALLOW_DUPLICATE_ATTRIB(probe, x);
    // Most objects have neither attributes nor any bit: probe is unchanged.
    if (R_compute_identical(probe, bare, 0)) return false;
    // Removing "class" clears the object bit; without one that is all it does.
    if (Rf_isObject(x) && Rf_getAttrib(x, R_ClassSymbol) == R_NilValue) Rf_setAttrib(probe, R_ClassSymbol, R_NilValue);
    const bool found = !R_compute_identical(probe, bare, 0);
    SHALLOW_DUPLICATE_ATTRIB(probe, reset);
    return found;
}

} // namespace detail

inline bool hasAttributes(SEXP x) {
    bool found = false;
    Rcpp::unwindProtect([&] {
        SEXP probe = PROTECT(Rf_allocVector(LGLSXP, 0));
        SEXP bare = PROTECT(Rf_allocVector(LGLSXP, 0));
        SEXP compared = PROTECT(Rf_isS4(x) ? Rf_asS4(Rf_allocVector(LGLSXP, 0), TRUE, 0) : bare);
        found = detail::probeAttributes(probe, compared, bare, x);
        UNPROTECT(3);
        return R_NilValue;
    });
    return found;
}

// The test for the results of one call. A single logical, integer, double
// or complex value (most results of an apply loop) is first compared with a
// vector of one element of its type without attributes, into which the
// value is copied: no allocation, and little of R's code beyond identical()
// itself. Only a match answers, since an S4 or object bit alone also tells
// them apart; anything else goes to the probe.
class AttributeTest {
public:
    AttributeTest()
        : probe(allocateGuarded(LGLSXP, 0)), bare(allocateGuarded(LGLSXP, 0)), bareS4(allocateGuarded(LGLSXP, 0)),
          logicalTwin(allocateGuarded(LGLSXP, 1)), integerTwin(allocateGuarded(INTSXP, 1)),
          doubleTwin(allocateGuarded(REALSXP, 1)), complexTwin(allocateGuarded(CPLXSXP, 1)) {
        bareS4 = Rcpp::unwindProtect([&] { return Rf_asS4(bareS4, TRUE, 0); });
    }

    // Only inside an unwind-protected region (a RepeatedGuard's function, an
    // Rcpp::unwindProtect callback), with x protected.
    bool inRegion(SEXP x) const { return !isPlainValue(x) && probed(x); }

private:
    // The probe's answer, out of line: a single value without attributes,
    // the common case, is answered without a call.
    __attribute__((noinline)) bool probed(SEXP x) const {
        return detail::probeAttributes(probe, Rf_isS4(x) ? SEXP(bareS4) : SEXP(bare), bare, x);
    }

    // Whether x is a single value of a collected type without attributes or
    // bits; false also where that is not known this way.
    bool isPlainValue(SEXP x) const {
        if (ALTREP(x)) return false;
        switch (TYPEOF(x)) {
        case LGLSXP: return matchesTwin(x, logicalTwin, [](SEXP v) { return LOGICAL(v); });
        case INTSXP: return matchesTwin(x, integerTwin, [](SEXP v) { return INTEGER(v); });
        case REALSXP: return matchesTwin(x, doubleTwin, [](SEXP v) { return REAL(v); });
        case CPLXSXP: return matchesTwin(x, complexTwin, [](SEXP v) { return COMPLEX(v); });
        default: return false;
        }
    }

    template <typename Data>
    static bool matchesTwin(SEXP x, SEXP twin, Data data) {
        if (XLENGTH(x) != 1) return false;
        *data(twin) = *data(x);
        return R_compute_identical(x, twin, IDENT_NUM_AS_BITS | IDENT_NA_AS_BITS);
    }

    Rcpp::LogicalVector probe;
    Rcpp::LogicalVector bare;
    Rcpp::LogicalVector bareS4;
    Rcpp::LogicalVector logicalTwin;
    Rcpp::IntegerVector integerTwin;
    Rcpp::NumericVector doubleTwin;
    Rcpp::ComplexVector complexTwin;
};

#endif

} // namespace kavra
