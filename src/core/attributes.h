// Whether R objects carry attributes, through R's API.
#pragma once

#include "core/guarded_r.h"
#include "core/rcpp.h"

#include <Rversion.h>

namespace kavra {

// True when x carries at least one attribute, of any name; false for an
// object without attributes, R NULL included. The S4 bit is no attribute.
//
// operator() protects itself; inRegion() is the same test for a caller
// already inside an unwind-protected region (a RepeatedGuard's function, an
// Rcpp::unwindProtect callback) with x protected, where a second region
// would only add cost: the apply loop tests every result inside the region
// that called the R function.
class AttributeTest;

// The one test every caller shares, made on first use and kept for the life
// of the process (its vectors and token stay protected). Get it before
// entering a region whose function may not throw: making it can.
const AttributeTest& attributeTest();

#if R_VERSION >= R_Version(4, 5, 0)

class AttributeTest {
public:
    bool operator()(SEXP x) const { return ANY_ATTRIB(x); }
    bool inRegion(SEXP x) const { return ANY_ATTRIB(x); }
};

#else

// R before 4.5 has no such test in its API, and identical() answers it,
// comparing x with an object that differs from it at most in attributes and
// object bits:
//   - a single logical, integer, double or complex value (most results of an
//     apply loop) with a kept vector of one element of its type, without
//     attributes, into which the value is copied: no allocation, and little
//     of R's code beyond identical() itself. Only a match answers, since the
//     S4 bit alone also tells them apart;
//   - anything else through a probe: an empty vector is given x's attributes
//     and object bits (SHALLOW_DUPLICATE_ATTRIB) and compared with an empty
//     vector without attributes that has x's S4 bit. Copying attributes
//     allocates when there are any, which can raise an R error; the probe
//     lets go of them right after.
class AttributeTest {
public:
    AttributeTest()
        : probe(allocateGuarded(LGLSXP, 0)), bare(allocateGuarded(LGLSXP, 0)), bareS4(allocateGuarded(LGLSXP, 0)),
          logicalTwin(allocateGuarded(LGLSXP, 1)), integerTwin(allocateGuarded(INTSXP, 1)),
          doubleTwin(allocateGuarded(REALSXP, 1)), complexTwin(allocateGuarded(CPLXSXP, 1)) {
        bareS4 = Rcpp::unwindProtect([&] { return Rf_asS4(bareS4, TRUE, 0); });
    }

    bool operator()(SEXP x) const {
        bool found = false;
        guard([&] {
            found = inRegion(x);
            return R_NilValue;
        });
        return found;
    }

    bool inRegion(SEXP x) const {
        if (isPlainValue(x)) return false;
        SHALLOW_DUPLICATE_ATTRIB(probe, x);
        // Most objects have neither attributes nor the S4 bit.
        if (R_compute_identical(probe, bare, 0)) return false;
        const bool found = !(Rf_isS4(x) && R_compute_identical(probe, bareS4, 0));
        SHALLOW_DUPLICATE_ATTRIB(probe, bare);
        return found;
    }

private:
    // Whether x is a single value of a collected type without attributes or
    // object bits; false also where that is not known this way.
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
    RepeatedGuard guard;
};

#endif

inline const AttributeTest& attributeTest() {
    // Never destroyed: R may be gone by the time static objects are. Only
    // R's thread tests attributes.
    static const AttributeTest& test = *new AttributeTest();
    return test;
}

inline bool hasAttributes(SEXP x) { return attributeTest()(x); }

} // namespace kavra
