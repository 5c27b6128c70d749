#include "codec/input.h"

#include "core/guarded_r.h"

namespace kavra {

namespace {

// Evaluates function(n) in the global environment. An R error (or an
// interrupt) inside it unwinds through here as Rcpp's LongjumpException and
// resumes in R at the entry layer, unchanged.
SEXP callWithCount(SEXP function, uint64_t n) {
    const double count = double(n);
    return Rcpp::unwindProtect([&]() -> SEXP {
        SEXP argument = PROTECT(Rf_ScalarReal(count));
        SEXP call = PROTECT(Rf_lang2(function, argument));
        SEXP value = Rf_eval(call, R_GlobalEnv);
        UNPROTECT(2);
        return value;
    });
}

} // namespace

SEXP coerceVectorGuarded(SEXP x, SEXPTYPE target) {
    const SEXPTYPE type = TYPEOF(x);
    if (type == target) return x;
    switch (type) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP: break;
    default:
        throw Rcpp::not_compatible("Not compatible with requested type: [type=%s; target=%s].", Rf_type2char(type),
                                   Rf_type2char(target));
    }
    return Rcpp::unwindProtect([&] { return Rf_coerceVector(x, target); });
}

Rcpp::RawVector readExact(InputCallbacks& callbacks, uint64_t n) {
    Rcpp::RObject value(callWithCount(callbacks.reader, n));
    Rcpp::RawVector bytes(coerceVectorGuarded(value, RAWSXP));
    // Expanded here, under protection, so that RAW() is a plain access afterwards.
    (void)readableData(bytes);
    const uint64_t length = uint64_t(bytes.size());
    if (length != n)
        Rcpp::stop("Unexpected end of data: %.0f bytes were wanted but only %.0f were available", double(n),
                   double(length));
    return bytes;
}

void skipBytes(InputCallbacks& callbacks, uint64_t n) { Rcpp::RObject ignored(callWithCount(callbacks.skipper, n)); }

} // namespace kavra
