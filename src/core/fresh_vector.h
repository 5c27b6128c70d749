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

namespace kavra {

void adviseHugePages(void* data, size_t bytes);

// A new R vector of n elements whose contents are undefined: the caller
// writes every element before the vector reaches R.
template <int RTYPE>
Rcpp::Vector<RTYPE> uninitializedVector(uint64_t n) {
    Rcpp::Vector<RTYPE> result(allocateGuarded(SEXPTYPE(RTYPE), n));
    if (n > 0) adviseHugePages(DATAPTR(result), size_t(n) * sizeof(typename Rcpp::traits::storage_type<RTYPE>::type));
    return result;
}

// A new R vector of n elements, all zero (FALSE, 0, 0.0, 0+0i, 00).
template <int RTYPE>
Rcpp::Vector<RTYPE> zeroVector(uint64_t n) {
    Rcpp::Vector<RTYPE> result = uninitializedVector<RTYPE>(n);
    if (n > 0) std::memset(DATAPTR(result), 0, size_t(n) * sizeof(typename Rcpp::traits::storage_type<RTYPE>::type));
    return result;
}

} // namespace kavra
