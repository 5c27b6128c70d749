// Whether R objects carry attributes, through R's API.
#pragma once

#include "core/guarded_r.h"
#include "core/rcpp.h"

#include <Rversion.h>

#include <cstring>

namespace kavra {

// Tests objects for attributes of any name: true when x carries at least one
// attribute, false for an object without attributes (R NULL included).
//
// R 4.5 and later answer directly (ANY_ATTRIB). Before that R's API has no
// such test, and identical() answers it: an object and a vector of the same
// type and elements without attributes are identical exactly when the object
// has no attributes (nor a class bit).
//   - A test made for many vectors of one short type and length (the results
//     of an apply loop) keeps such a twin and copies each vector's elements
//     into it: no allocation, so no R error, and a few dozen instructions.
//   - Anything else goes through a probe: an empty vector is given the
//     object's attributes and class bit (SHALLOW_DUPLICATE_ATTRIB) and
//     compared with one that has none. Copying attributes allocates, so that
//     test runs under unwind protection.
class AttributeTest {
public:
    // twinType and twinLength: the type and length of the vectors tested
    // most; a twin is kept only for logical, integer, double or complex
    // vectors of up to kTwinLength elements.
    explicit AttributeTest(SEXPTYPE twinType = NILSXP, R_xlen_t twinLength = 0);

    bool operator()(SEXP x) const;

#if R_VERSION < R_Version(4, 5, 0)
private:
    // Beyond this the element copy and comparison cost more than the probe.
    static constexpr R_xlen_t kTwinLength = 32;

    static size_t elementBytes(SEXPTYPE type);

    Rcpp::RObject twin;
    Rcpp::LogicalVector probe;
    Rcpp::LogicalVector bare;
    RepeatedGuard guard;
#endif
};

#if R_VERSION >= R_Version(4, 5, 0)

inline AttributeTest::AttributeTest(SEXPTYPE, R_xlen_t) {}
inline bool AttributeTest::operator()(SEXP x) const { return ANY_ATTRIB(x); }

#else

inline size_t AttributeTest::elementBytes(SEXPTYPE type) {
    switch (type) {
    case LGLSXP:
    case INTSXP: return sizeof(int);
    case REALSXP: return sizeof(double);
    case CPLXSXP: return sizeof(Rcomplex);
    default: return 0;
    }
}

inline AttributeTest::AttributeTest(SEXPTYPE twinType, R_xlen_t twinLength)
    : probe(allocateGuarded(LGLSXP, 0)), bare(allocateGuarded(LGLSXP, 0)) {
    if (elementBytes(twinType) > 0 && twinLength >= 1 && twinLength <= kTwinLength)
        twin = allocateGuarded(twinType, uint64_t(twinLength));
}

inline bool AttributeTest::operator()(SEXP x) const {
    if (twin != R_NilValue && TYPEOF(x) == TYPEOF(twin) && Rf_xlength(x) == Rf_xlength(twin) && !ALTREP(x)) {
        // The twin is the library's own vector of an atomic type: its data
        // pointer is direct, and so is x's, which is no ALTREP.
        const SEXPTYPE type = TYPEOF(x);
        void* copy = nullptr;
        switch (type) {
        case REALSXP: copy = REAL(twin); break;
        case CPLXSXP: copy = COMPLEX(twin); break;
        default: copy = INTEGER(twin); break;
        }
        std::memcpy(copy, DATAPTR_RO(x), size_t(Rf_xlength(x)) * elementBytes(type));
        return !R_compute_identical(x, twin, IDENT_NUM_AS_BITS | IDENT_NA_AS_BITS);
    }
    bool found = false;
    guard([&] {
        SHALLOW_DUPLICATE_ATTRIB(probe, x);
        found = !R_compute_identical(probe, bare, 0);
        return R_NilValue;
    });
    return found;
}

#endif

// The same for a single object.
inline bool hasAttributes(SEXP x) { return AttributeTest()(x); }

} // namespace kavra
