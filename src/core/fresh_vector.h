// Allocation of result vectors (guarded: an allocation failure travels as an
// exception, see core/guarded_r.h).
//
// Large results are usually overwritten element by element, often by worker
// threads. Their first write costs a page fault per 4 KiB page, which for
// hundreds of MiB outweighs the computation: the kernel is asked to back the
// vector with huge pages, and the zero fill is skipped where every element
// is written anyway.
#pragma once

#include "core/guarded_r.h"

#include "core/rcpp.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kavra {

// Below a few huge pages the advice gains nothing; the test is inline, since
// small vectors are made often (a slice per call of an R function).
constexpr size_t kHugePageAdviceBytes = size_t(8) << 20;

void adviseHugePagesOfLarge(void* data, size_t bytes);

inline void adviseHugePages(void* data, size_t bytes) {
    if (bytes >= kHugePageAdviceBytes) adviseHugePagesOfLarge(data, bytes);
}

// The elements of a vector the library allocated itself, for writing, through
// R's typed accessors: int for logical and integer vectors (INTEGER accepts
// both), double, Rcomplex and raw bytes. Such a vector is never ALTREP, so
// asking for its data neither allocates nor fails.
template <typename T>
T* writableData(SEXP x) {
    if constexpr (std::is_same_v<T, int>) return INTEGER(x);
    else if constexpr (std::is_same_v<T, double>) return REAL(x);
    else if constexpr (std::is_same_v<T, Rcomplex>) return COMPLEX(x);
    else {
        static_assert(std::is_same_v<T, Rbyte>, "vectors hold int, double, Rcomplex or raw elements");
        return RAW(x);
    }
}

// A new R vector of n elements whose contents are undefined: the caller
// writes every element before the vector reaches R.
template <int RTYPE>
Rcpp::Vector<RTYPE> uninitializedVector(uint64_t n) {
    using T = typename Rcpp::traits::storage_type<RTYPE>::type;
    Rcpp::Vector<RTYPE> result(allocateGuarded(SEXPTYPE(RTYPE), n));
    if (n > 0) adviseHugePages(writableData<T>(result), size_t(n) * sizeof(T));
    return result;
}

// A new R vector of n elements, all zero (FALSE, 0, 0.0, 0+0i, 00).
template <int RTYPE>
Rcpp::Vector<RTYPE> zeroVector(uint64_t n) {
    using T = typename Rcpp::traits::storage_type<RTYPE>::type;
    Rcpp::Vector<RTYPE> result = uninitializedVector<RTYPE>(n);
    if (n > 0) std::memset(writableData<T>(result), 0, size_t(n) * sizeof(T));
    return result;
}

} // namespace kavra
