// Linear indices and locations of a dense array, both 1-based: locations
// flatten to indices in R's column-major order, and indices expand back.
#include "core/array_model.h"
#include "geometry/matrix_shape.h"
#include "geometry/rank_dispatch.h"
#include "geometry/routines.h"

#include <cstdint>

using namespace kavra;

namespace {

// Rows of the location and index routines travel as 32-bit counts.
constexpr uint64_t kMaxRows = uint64_t(INT32_MAX);

// For a fixed rank the axis loop has a constant trip count and unrolls.
template <int N>
void flattenInto(const Raster<N>& raster, const int* coordinates, uint64_t rows, double* result) {
    const int32_t nDims = raster.rank();
    for (uint64_t i = 0; i < rows; ++i) {
        uint64_t offset = 0;
        for (int32_t j = 0; j < nDims; ++j) {
            const int c = coordinates[i + uint64_t(j) * rows];
            // NA is the most negative integer and fails the first test.
            if (c < 1 || uint64_t(c) > raster.dim[j])
                Rcpp::stop("Location [%d,%d] is out of range", i + 1, uint64_t(j) + 1);
            // With extents 3 and 4 and strides 1 and 3, location (2, 3) gives 1 * 1 + 2 * 3 = 7,
            // stored below as index 8.
            offset += uint64_t(c - 1) * raster.strides[j];
        }
        // The index is stored as a double because it can exceed R's 32-bit integer range.
        result[i] = double(offset) + 1;
    }
}

// Inverse of flattenInto: each axis takes the remainder by its extent and passes the quotient on,
// so the extents suffice and the strides are not read. With extents 3 and 4, index 8 starts as d =
// 7; 7 % 3 = 1 leaves 2, and 2 % 4 = 2, giving location (2, 3).
template <int N>
void expandInto(const Raster<N>& raster, const double* indices, uint64_t count, int* result) {
    const int32_t nDims = raster.rank();
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t d = indexArgument(indices[i], raster.size, i);
        for (int32_t j = 0; j < nDims; ++j) {
            uint64_t c = 0;
            // An extent of 0 would divide by zero; such an axis leaves d alone and reports
            // coordinate 1.
            if (raster.dim[j] != 0) {
                c = d % raster.dim[j];
                d /= raster.dim[j];
            }
            // The result is a column-major matrix with a column per axis, so the coordinates of
            // one location lie count elements apart.
            result[i + uint64_t(j) * count] = int(c + 1);
        }
    }
}

} // namespace

namespace kavra {

// The dynamic-rank bodies.
void flattenRows(const Raster<-1>& raster, const Rcpp::IntegerMatrix& coordinates, Rcpp::NumericVector& result) {
    flattenInto(raster, coordinates.begin(), uint64_t(coordinates.nrow()), result.begin());
}

// The caller must have sized result to one integer per index and axis, since nothing here checks
// it.
void expandRows(const Raster<-1>& raster, const Rcpp::NumericVector& indices, Rcpp::IntegerVector& result) {
    expandInto(raster, indices.begin(), uint64_t(indices.size()), result.begin());
}

} // namespace kavra

SEXP flattenIndices(Rcpp::RObject data, Rcpp::IntegerMatrix coordinates, Rcpp::Nullable<Rcpp::IntegerVector> spatial,
                    bool generic) {
    const RasterSpec spec = specOf(data, spatial);
    const uint64_t nDims = spec.dim.size();
    const uint64_t columns = uint64_t(coordinates.ncol());
    // flattenInto reads one column per axis of the raster, so a matrix with fewer columns would be
    // read past its end.
    if (columns != nDims)
        Rcpp::stop("Location matrix has %d columns, but the object has %d dimensions", columns, nDims);
    // The element reads are addressed through nrow and ncol, so these must agree with the vector's
    // real length first.
    checkMatrixShape(coordinates, "Location");
    const uint64_t rows = uint64_t(coordinates.nrow());
    if (rows > kMaxRows) Rcpp::stop("A location matrix of %d rows is more than the %d rows supported", rows, kMaxRows);
    Rcpp::NumericVector result = uninitializedVector<REALSXP>(rows);
    // Both callbacks fill the same result, allocated above, and differ only in whether the rank
    // may be fixed at compile time.
    return withRasterPaths(
        spec, generic,
        [&](const auto& raster) -> SEXP {
            flattenInto(raster, coordinates.begin(), rows, result.begin());
            return result;
        },
        [&](const Raster<-1>& raster) -> SEXP {
            flattenRows(raster, coordinates, result);
            return result;
        });
}

SEXP expandIndices(Rcpp::RObject data, Rcpp::NumericVector indices, Rcpp::Nullable<Rcpp::IntegerVector> spatial,
                   bool generic) {
    const RasterSpec spec = specOf(data, spatial);
    const uint64_t nDims = spec.dim.size();
    const uint64_t count = uint64_t(indices.size());
    // This limit has to come before the dim attribute is set, where count is narrowed to int.
    if (count > kMaxRows) Rcpp::stop("An index vector of %d entries is more than the %d supported", count, kMaxRows);
    // The vector starts uninitialised, which is sound because expandInto writes all count * nDims
    // cells or stops with an error.
    Rcpp::IntegerVector result = uninitializedVector<INTSXP>(count * nDims);
    setAttributeGuarded(result, R_DimSymbol, Rcpp::IntegerVector::create(int(count), int(nDims)));
    return withRasterPaths(
        spec, generic,
        [&](const auto& raster) -> SEXP {
            expandInto(raster, indices.begin(), count, result.begin());
            return result;
        },
        [&](const Raster<-1>& raster) -> SEXP {
            expandRows(raster, indices, result);
            return result;
        });
}
