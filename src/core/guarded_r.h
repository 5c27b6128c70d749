// Calls into R's API that can raise an R error.
//
// An R error longjmps; through C++ frames that would skip their destructors
// and leak what they own. The calls here run under unwind protection. Most
// run under Rcpp's (Rcpp::unwindProtect), which makes a continuation token
// for every call: the allocations, the reader's call per chunk, the copy of
// an ALTREP result. The apply loop's calls of R functions (the caller's
// function on every slice, with the test of its result, and the progress
// function) are the ones repeated often enough for that to show: they run
// under R's own R_UnwindProtect with a token made once per function for the
// loop (RepeatedGuard). Either way an R error travels up as Rcpp's
// LongjumpException and resumes in R at the entry layer, unchanged, once
// everything below has been released.
#pragma once

#include "core/rcpp.h"

#include <csetjmp>
#include <cstdint>
#include <type_traits>

namespace kavra {

inline SEXP allocateGuarded(SEXPTYPE type, uint64_t n) {
    if (n > uint64_t(R_XLEN_T_MAX)) Rcpp::stop("A result of %d elements is longer than R vectors can be", n);
    return Rcpp::unwindProtect([&] { return Rf_allocVector(type, R_xlen_t(n)); });
}

// Sets an attribute with R's own checks (a "dim" that does not fit the
// vector is refused by R with R's message).
inline void setAttributeGuarded(SEXP x, SEXP name, SEXP value) {
    Rcpp::unwindProtect([&] {
        Rf_setAttrib(x, name, value);
        return R_NilValue;
    });
}

// The data of an R vector, for reading. Asking R for it can allocate (an
// ALTREP vector, such as a compact sequence, is expanded on first access),
// so that is done under unwind protection; the pointer then stays valid for
// as long as the vector is protected, and may be read on worker threads.
template <typename T = void>
inline const T* readableData(SEXP x) {
    if (!ALTREP(x)) return static_cast<const T*>(DATAPTR_RO(x));
    const void* data = nullptr;
    Rcpp::unwindProtect([&] {
        data = DATAPTR_RO(x);
        return R_NilValue;
    });
    return static_cast<const T*>(data);
}

// The same protection for calls made once per slice or per result: R's
// R_UnwindProtect, with an R error or interrupt inside fn rethrown as Rcpp's
// LongjumpException, which the entry layer resumes in R, exactly as
// Rcpp::unwindProtect does. Rcpp makes a new continuation token for every
// call (two R allocations) and wraps the callback in a std::function; here
// the token is made once, when the guard is, and reused, and the callback is
// called directly. fn must not throw, and must hold no object with a
// destructor across a call into R, whose error would jump past it.
class RepeatedGuard {
public:
    RepeatedGuard() : token(Rcpp::unwindProtect([] { return R_MakeUnwindCont(); })) {}

    template <typename Fn>
    SEXP operator()(Fn&& fn) const {
        Landing landing;
        if (setjmp(landing.buffer)) {
            // Preserved until the entry layer resumes the jump.
            R_PreserveObject(token);
            throw Rcpp::LongjumpException(token);
        }
        return R_UnwindProtect(&call<std::remove_reference_t<Fn>>, &fn, &land, &landing, token);
    }

private:
    struct Landing {
        std::jmp_buf buffer;
    };

    template <typename Fn>
    static SEXP call(void* fn) {
        return (*static_cast<Fn*>(fn))();
    }

    static void land(void* landing, Rboolean jumped) {
        if (jumped) std::longjmp(static_cast<Landing*>(landing)->buffer, 1);
    }

    Rcpp::RObject token;
};

} // namespace kavra
