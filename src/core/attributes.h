// Whether R objects carry attributes, through R's API.
#pragma once

#include "core/guarded_r.h"
#include "core/rcpp.h"

#include <Rversion.h>

namespace kavra {

// True when x carries at least one attribute, of any name; false for an
// object without attributes, R NULL included. The S4 bit is no attribute.
inline bool hasAttributes(SEXP x);

#if R_VERSION >= R_Version(4, 5, 0)

inline bool hasAttributes(SEXP x) { return ANY_ATTRIB(x); }

#else

// R before 4.5 has no such test in its API, and identical() answers it: an
// empty vector, the probe, is given x's attributes and object bits
// (SHALLOW_DUPLICATE_ATTRIB) and compared with an empty vector without
// attributes that has x's S4 bit, so that identical() sees nothing but the
// attributes. Copying attributes allocates when there are any, so the copy
// runs under unwind protection; the probe lets go of them right after.
class AttributeProbe {
public:
    AttributeProbe()
        : probe(allocateGuarded(LGLSXP, 0)), bare(allocateGuarded(LGLSXP, 0)), bareS4(allocateGuarded(LGLSXP, 0)) {
        bareS4 = Rcpp::unwindProtect([&] { return Rf_asS4(bareS4, TRUE, 0); });
    }

    bool operator()(SEXP x) const {
        bool found = false;
        guard([&] {
            SHALLOW_DUPLICATE_ATTRIB(probe, x);
            found = !R_compute_identical(probe, Rf_isS4(x) ? bareS4 : bare, 0);
            if (found) SHALLOW_DUPLICATE_ATTRIB(probe, bare);
            return R_NilValue;
        });
        return found;
    }

private:
    Rcpp::LogicalVector probe;
    Rcpp::LogicalVector bare;
    Rcpp::LogicalVector bareS4;
    RepeatedGuard guard;
};

inline bool hasAttributes(SEXP x) {
    // Made on first use and kept, never destroyed, for the life of the
    // process: its vectors and token stay protected, and a test allocates
    // nothing unless x has attributes. Only R's thread tests attributes.
    static const AttributeProbe& probe = *new AttributeProbe();
    return probe(x);
}

#endif

} // namespace kavra
