// Matrices read by the geometry routines.
#pragma once

#include "core/rcpp.h"

#include <cstdint>

namespace kavra {

// The shape of an R matrix as Rcpp reads it, checked against the length of
// the vector that holds it before any element is read.
template <typename Matrix>
void checkMatrixShape(const Matrix& matrix, const char* what) {
    const uint64_t rows = uint64_t(matrix.nrow()), columns = uint64_t(matrix.ncol());
    if (rows * columns != uint64_t(matrix.size()))
        Rcpp::stop("%s matrix of %d x %d holds %d values", what, rows, columns, uint64_t(matrix.size()));
}

} // namespace kavra
