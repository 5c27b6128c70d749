// The reader protocol: every byte a decoding call consumes comes from the
// caller's R reader function or is passed over by its skipper function,
// front to back, on R's thread.
#pragma once

#include "core/rcpp.h"

#include <cstdint>

namespace kavra {

// One reader call asks for at most this many bytes, so that a call holds
// its result and at most one chunk of input.
constexpr uint64_t kChunkBytes = uint64_t(64) << 20;

// The reader and skipper of one decoding call. Each is called with one
// argument, a byte count as a double of length 1: the reader must return
// that many bytes, the skipper must move past them (its result is ignored).
struct InputCallbacks {
    Rcpp::Function reader;
    Rcpp::Function skipper;
};

// The next n bytes from the reader. Its result is coerced to raw as Rcpp
// coerces (a vector of another atomic type through R's coercion, anything
// else refused) and must have length n.
Rcpp::RawVector readExact(InputCallbacks& callbacks, uint64_t n);

// Moves the input past n bytes (n > 0; callers make no call for 0).
void skipBytes(InputCallbacks& callbacks, uint64_t n);

// `x` as an R vector of type `target` by Rcpp's conversion rules: returned
// as it is when it has that type, coerced by R when it is a logical,
// integer, double, complex or raw vector, otherwise refused with Rcpp's
// "Not compatible with requested type" failure. R's coercion runs under
// unwind protection (it may warn, and a warning may be an error).
SEXP coerceVectorGuarded(SEXP x, SEXPTYPE target);

} // namespace kavra
