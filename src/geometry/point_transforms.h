// Points in voxel, scaled and world coordinates, one point per row of a
// three-column double matrix.
#pragma once

#include "core/rcpp.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kavra {

enum class PointType { Voxel = 0, Scaled = 1, World = 2 };

enum class RoundingMode { None = 0, Conventional = 1, Probabilistic = 2 };

PointType pointTypeFromName(const std::string& name);

// A 4 x 4 matrix stored row by row; rows 0 to 2 map a voxel point
// (x, y, z, 1) to world coordinates, row 3 is (0, 0, 0, 1) when affine.
struct Affine {
    std::array<std::array<double, 4>, 4> m{};

    // The inverse of an affine transform; refuses a last row that is not
    // (0, 0, 0, 1) and a singular linear part.
    Affine inverse() const;

    // Row r (0 to 2) applied to a point, added up in a fixed order.
    double apply(int r, double x, double y, double z) const {
        return ((m[r][0] * x + m[r][1] * y) + m[r][2] * z) + m[r][3];
    }
};

struct ImageSpace {
    std::vector<double> voxelSizes;
    Affine transform;
};

ImageSpace imageSpaceFrom(const Rcpp::NumericMatrix& transform, const Rcpp::NumericVector& voxelSize);

Rcpp::NumericMatrix transformPoints(const Rcpp::NumericMatrix& points, const ImageSpace& space, bool toVoxel,
                                    PointType kind);

// Refuses a point matrix without three columns (or whose shape does not
// match its length) and returns its number of rows.
uint64_t pointRows(const Rcpp::NumericMatrix& points);

// A new double matrix of the given rows and three columns; every element is
// written by the caller.
Rcpp::NumericMatrix freshPointMatrix(uint64_t rows);

} // namespace kavra
