// Conversion of points between voxel coordinates and the scaled or world
// coordinates of an image.
#include "geometry/point_transforms.h"

#include "core/array_model.h"
#include "geometry/matrix_shape.h"
#include "geometry/routines.h"

#include <cmath>

namespace kavra {

// Converts three-column point matrices to and from voxel coordinates. The two entry points at the
// end parse the type name, pack the transform and voxel sizes into an ImageSpace, and pass both to
// transformPoints, which checks the points, allocates a new matrix and fills it. Voxel points are
// copied, scaled ones are multiplied or divided axis by axis, and world ones go through the affine
// matrix or its inverse. Input matrices are only read, and refused input ends in Rcpp::stop.
PointType pointTypeFromName(const std::string& name) {
    if (name == "voxel") return PointType::Voxel;
    if (name == "scaled") return PointType::Scaled;
    if (name == "world") return PointType::World;
    Rcpp::stop("Point type should be \"voxel\", \"scaled\" or \"world\", not \"%s\"", name);
}

// Divides the adjugate of the upper-left 3x3 block by its determinant, then derives the
// translation from the result. With 2 on the diagonal and an x offset of 10, det is 8, v[0][0] is
// 4 / 8 = 0.5 and v[0][3] is -5, so world x 14 returns to voxel x 2.
Affine Affine::inverse() const {
    const auto& M = m;
    // The comparisons are negated so that a NaN in the last row is refused as well.
    if (!(std::fabs(M[3][0]) < 1e-10) || !(std::fabs(M[3][1]) < 1e-10) || !(std::fabs(M[3][2]) < 1e-10) ||
        !(std::fabs(M[3][3] - 1) < 1e-10))
        Rcpp::stop("Only affine transforms can be inverted this way");
    const double det =
        (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0])) +
        M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    // A NaN determinant passes and gives NaN entries.
    if (std::fabs(det) < 1e-12) Rcpp::stop("Transform matrix is singular and cannot be inverted");
    Affine V;
    auto& v = V.m;
    v[0][0] = (M[1][1] * M[2][2] - M[1][2] * M[2][1]) / det;
    v[0][1] = (M[2][1] * M[0][2] - M[2][2] * M[0][1]) / det;
    v[0][2] = (M[1][2] * M[0][1] - M[1][1] * M[0][2]) / det;
    v[1][0] = (M[1][2] * M[2][0] - M[2][2] * M[1][0]) / det;
    v[1][1] = (M[2][2] * M[0][0] - M[2][0] * M[0][2]) / det;
    v[1][2] = (M[0][2] * M[1][0] - M[1][2] * M[0][0]) / det;
    v[2][0] = (M[2][1] * M[1][0] - M[1][1] * M[2][0]) / det;
    v[2][1] = (M[2][0] * M[0][1] - M[2][1] * M[0][0]) / det;
    v[2][2] = (M[0][0] * M[1][1] - M[0][1] * M[1][0]) / det;
    for (int r = 0; r < 3; ++r) v[r][3] = -((v[r][0] * M[0][3] + v[r][1] * M[1][3]) + v[r][2] * M[2][3]);
    // Written exactly, so deviations below 1e-10 that passed the check do not carry over.
    v[3] = {0.0, 0.0, 0.0, 1.0};
    return V;
}

ImageSpace imageSpaceFrom(const Rcpp::NumericMatrix& transform, const Rcpp::NumericVector& voxelSize) {
    ImageSpace space;
    // The length is not checked here; transformPoints leaves axes without a size unscaled.
    space.voxelSizes.assign(voxelSize.begin(), voxelSize.end());
    const int rows = transform.nrow(), columns = transform.ncol();
    if (rows != 4 || columns != 4) Rcpp::stop("Transform matrix must be 4x4, not %dx%d", rows, columns);
    checkMatrixShape(transform, "Transform");
    // R keeps the matrix column by column.
    const double* values = transform.begin();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) space.transform.m[r][c] = values[r + 4 * c];
    return space;
}

uint64_t pointRows(const Rcpp::NumericMatrix& points) {
    if (points.ncol() != 3) Rcpp::stop("Point matrix must have three columns, not %d", points.ncol());
    checkMatrixShape(points, "Point");
    return uint64_t(points.nrow());
}

// The row count must fit an int, because the dimensions are stored as ints. Zero rows give a 0 x 3
// matrix.
Rcpp::NumericMatrix freshPointMatrix(uint64_t rows) {
    Rcpp::NumericVector values = uninitializedVector<REALSXP>(3 * rows);
    setAttributeGuarded(values, R_DimSymbol, Rcpp::IntegerVector::create(int(rows), 3));
    return Rcpp::NumericMatrix(values);
}

Rcpp::NumericMatrix transformPoints(const Rcpp::NumericMatrix& points, const ImageSpace& space, bool toVoxel,
                                    PointType kind) {
    const uint64_t n = pointRows(points);
    Rcpp::NumericMatrix result = freshPointMatrix(n);
    const double* in = points.begin();
    double* out = result.begin();
    switch (kind) {
    case PointType::Voxel: std::copy(in, in + 3 * n, out); break;
    case PointType::Scaled:
        // Coordinates lie column by column: with n points, point i has x at i, y at i + n and z at
        // i + 2n.
        for (uint64_t d = 0; d < 3; ++d) {
            const double* from = in + d * n;
            double* to = out + d * n;
            const bool sized = space.voxelSizes.size() > d;
            // The sign of a voxel size is ignored: a size of -2.5 takes voxel 4 to 10, and 10 back
            // to 4.
            const double s = sized ? std::fabs(space.voxelSizes[d]) : 1.0;
            // A zero or NaN size cannot serve as a divisor, so towards voxels that axis is copied;
            // in the other direction it is still multiplied.
            if (!sized || (toVoxel && !(s > 0))) {
                std::copy(from, from + n, to);
            } else if (toVoxel) {
                for (uint64_t i = 0; i < n; ++i) to[i] = from[i] / s;
            } else {
                for (uint64_t i = 0; i < n; ++i) to[i] = from[i] * s;
            }
        }
        break;
    case PointType::World: {
        // Leaving before the inversion means a singular transform raises no error when there are
        // no points.
        if (n == 0) break;
        // Inverted once, when the first point is converted.
        const Affine M = toVoxel ? space.transform.inverse() : space.transform;
        for (uint64_t i = 0; i < n; ++i) {
            const double x = in[i], y = in[i + n], z = in[i + 2 * n];
            for (int r = 0; r < 3; ++r) out[i + uint64_t(r) * n] = M.apply(r, x, y, z);
        }
        break;
    }
    }
    return result;
}

} // namespace kavra

// The transform is checked for every point type, so a matrix that is not 4x4 is refused even for
// "voxel". An unknown type name is reported before that.
Rcpp::NumericMatrix pointsToVoxel(Rcpp::NumericMatrix points, Rcpp::NumericMatrix transform,
                                  Rcpp::NumericVector voxelSize, std::string pointType) {
    const kavra::PointType kind = kavra::pointTypeFromName(pointType);
    const kavra::ImageSpace space = kavra::imageSpaceFrom(transform, voxelSize);
    return kavra::transformPoints(points, space, true, kind);
}

// Uses the transform as given, without inverting it, so a singular matrix is accepted in this
// direction.
Rcpp::NumericMatrix pointsFromVoxel(Rcpp::NumericMatrix points, Rcpp::NumericMatrix transform,
                                    Rcpp::NumericVector voxelSize, std::string pointType) {
    const kavra::PointType kind = kavra::pointTypeFromName(pointType);
    const kavra::ImageSpace space = kavra::imageSpaceFrom(transform, voxelSize);
    return kavra::transformPoints(points, space, false, kind);
}
