// Entries of the stored-image codec.
#include "codec/routines.h"
#include "entry/binding.h"
#include "entry/entries.h"

using kavra::entry::enter;

// enter pairs arguments with decodeImage's parameters by position, and its static_assert checks
// only their number, so two swapped names would still compile. Of the thirteen, msbFirst is
// converted first and reader last.
SEXP _kavra_decodeImage(SEXP reader, SEXP skipper, SEXP type, SEXP swap, SEXP slope, SEXP intercept, SEXP dim, SEXP layout, SEXP spatial, SEXP mode, SEXP volumes, SEXP mask, SEXP msbFirst) { return enter<&decodeImage>(reader, skipper, type, swap, slope, intercept, dim, layout, spatial, mode, volumes, mask, msbFirst); }
SEXP _kavra_encodeImage(SEXP data, SEXP type, SEXP swap, SEXP slope, SEXP intercept, SEXP dim, SEXP layout, SEXP msbFirst) { return enter<&encodeImage>(data, type, swap, slope, intercept, dim, layout, msbFirst); }
SEXP _kavra_swapBytes(SEXP data, SEXP width) { return enter<&swapBytes>(data, width); }
