// Entries of the margin operations.
#include "entry/binding.h"
#include "entry/entries.h"
#include "margins/routines.h"

using kavra::entry::enter;

// Forwards margin calls from R to their routines: the apply entries carry an R function in fun,
// the reduce entries a reduction and a thread count. Both groups come in three forms, for a plain
// data object, for packed values with type, slope and intercept, and for a mask with its values.
// Arguments are matched by position and all have type SEXP, so the compiler cannot notice two that
// are swapped.
SEXP _kavra_applyOverMargin(SEXP data, SEXP margin, SEXP fun, SEXP dimnames, SEXP simplify, SEXP begin, SEXP end,
                            SEXP progress, SEXP interval) {
    return enter<&applyOverMargin>(data, margin, fun, dimnames, simplify, begin, end, progress, interval);
}
SEXP _kavra_applyOverMarginPacked(SEXP data, SEXP type, SEXP dim, SEXP margin, SEXP fun, SEXP slope, SEXP intercept,
                                  SEXP dimnames, SEXP simplify, SEXP begin, SEXP end, SEXP progress, SEXP interval,
                                  SEXP layout) {
    return enter<&applyOverMarginPacked>(data, type, dim, margin, fun, slope, intercept, dimnames, simplify, begin, end,
                                         progress, interval, layout);
}
// The pair mask and values replaces data, spatial is added, and type, slope and intercept drop
// out, so this form takes 13 arguments where the packed one takes 14.
SEXP _kavra_applyOverMarginSparse(SEXP mask, SEXP values, SEXP dim, SEXP spatial, SEXP margin, SEXP fun,
                                  SEXP dimnames, SEXP simplify, SEXP begin, SEXP end, SEXP progress, SEXP interval,
                                  SEXP layout) {
    return enter<&applyOverMarginSparse>(mask, values, dim, spatial, margin, fun, dimnames, simplify, begin, end,
                                         progress, interval, layout);
}

SEXP _kavra_reduceOverMargin(SEXP data, SEXP margin, SEXP reduction, SEXP naRm, SEXP threads) {
    return enter<&reduceOverMargin>(data, margin, reduction, naRm, threads);
}
// slope and intercept sit between reduction and naRm here, and layout follows threads, which is
// last in the plain form.
SEXP _kavra_reduceOverMarginPacked(SEXP data, SEXP type, SEXP dim, SEXP margin, SEXP reduction, SEXP slope,
                                   SEXP intercept, SEXP naRm, SEXP threads, SEXP layout) {
    return enter<&reduceOverMarginPacked>(data, type, dim, margin, reduction, slope, intercept, naRm, threads, layout);
}
SEXP _kavra_reduceOverMarginSparse(SEXP mask, SEXP values, SEXP dim, SEXP spatial, SEXP margin, SEXP reduction,
                                   SEXP naRm, SEXP threads, SEXP layout) {
    return enter<&reduceOverMarginSparse>(mask, values, dim, spatial, margin, reduction, naRm, threads, layout);
}
