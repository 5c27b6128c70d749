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

// R before 4.5 has no such test in its API, and identical() answers it: an
// empty vector, the probe, is given x's attributes and object bits
// (SHALLOW_DUPLICATE_ATTRIB) and compared with an empty vector without
// attributes that has x's S4 bit, so that identical() sees nothing but the
// attributes. Copying attributes allocates when there are any, which can
// raise an R error; the probe lets go of them right after. Without
// attributes nothing is allocated.
class AttributeTest {
public:
    AttributeTest()
        : probe(allocateGuarded(LGLSXP, 0)), bare(allocateGuarded(LGLSXP, 0)), bareS4(allocateGuarded(LGLSXP, 0)) {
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
        SHALLOW_DUPLICATE_ATTRIB(probe, x);
        // Most objects have neither attributes nor the S4 bit.
        if (R_compute_identical(probe, bare, 0)) return false;
        const bool found = !(Rf_isS4(x) && R_compute_identical(probe, bareS4, 0));
        SHALLOW_DUPLICATE_ATTRIB(probe, bare);
        return found;
    }

private:
    Rcpp::LogicalVector probe;
    Rcpp::LogicalVector bare;
    Rcpp::LogicalVector bareS4;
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
