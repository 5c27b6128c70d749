// Rounding of point coordinates to whole voxels: not at all, conventionally
// (halves to even), or probabilistically, up with a probability equal to the
// fractional part, from a generator seeded by one draw of R's random stream.
#include "geometry/point_transforms.h"

#include "core/array_model.h"
#include "geometry/routines.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using kavra::RoundingMode;

RoundingMode roundingModeFromName(const std::string& name) {
    if (name == "none") return RoundingMode::None;
    if (name == "conventional") return RoundingMode::Conventional;
    if (name == "probabilistic") return RoundingMode::Probabilistic;
    Rcpp::stop("Rounding type should be \"none\", \"conventional\" or \"probabilistic\", not \"%s\"", name);
}

// Bounds are whole voxel counts per axis, truncated toward zero. Entries that
// are no such count (missing, negative, infinite, or not below 2^64) are
// refused: they bound nothing sensible and have no truncated value.
std::vector<double> boundsFrom(SEXP bound) {
    std::vector<double> bounds;
    if (Rf_isNull(bound)) return bounds;
    const Rcpp::NumericVector given(bound);
    bounds.reserve(size_t(given.size()));
    for (R_xlen_t k = 0; k < given.size(); ++k) {
        const double b = given[k];
        if (!kavra::isCountValue(b))
            Rcpp::stop("Bound %d must be a whole number of voxels between 0 and 2^64", uint64_t(k) + 1);
        bounds.push_back(double(uint64_t(b)));
    }
    return bounds;
}

// One value of R's random stream, the state fetched before and written back
// after (R may raise an error over a broken seed: it travels as an
// exception).
double drawFromR() {
    double value = 0;
    Rcpp::unwindProtect([&value] {
        GetRNGstate();
        value = unif_rand();
        PutRNGstate();
        return R_NilValue;
    });
    return value;
}

// The uniform numbers of probabilistic rounding: MT19937-64 seeded with the
// R value times 2^53, each output mapped to [0, 1) as its nearest double
// times 2^-64 (1 itself, which the rounding to a double can reach, becomes
// the largest double below 1). No library distribution is used: their
// algorithms are not fixed, this mapping is.
class UniformSource {
public:
    explicit UniformSource(double r) : engine_(uint64_t(r * 9007199254740992.0)) {}

    double next() {
        const double u = double(engine_()) * 0x1p-64;
        return u >= 1 ? 0x1.fffffffffffffp-1 : u;
    }

private:
    std::mt19937_64 engine_;
};

constexpr double kWhole = 4503599627370496.0; // 2^52: every double this large is whole

// Up with a probability equal to the fractional part, but never up to the
// bound or beyond, and never down below 0 (negative coordinates go up).
double roundProbabilistic(double h, double u, bool bounded, double bound) {
    double lo = h, hi = h;
    if (std::fabs(h) < kWhole) { // false for infinities and NaN
        lo = std::floor(h);
        hi = std::ceil(h);
    }
    if (bounded && hi >= bound) return lo;
    const double fraction = h - lo;
    if (u <= fraction || std::isnan(fraction)) return hi;
    return lo >= 0 ? lo : hi;
}

} // namespace

Rcpp::NumericMatrix roundPoints(Rcpp::NumericMatrix points, std::string rounding,
                                Rcpp::Nullable<Rcpp::NumericVector> bound) {
    const uint64_t n = kavra::pointRows(points);
    const RoundingMode mode = roundingModeFromName(rounding);
    const std::vector<double> bounds = boundsFrom(bound);
    // The generator is prepared once per call, also when there are no points.
    const double seed = mode == RoundingMode::Probabilistic ? drawFromR() : 0.0;

    Rcpp::NumericMatrix result = kavra::freshPointMatrix(n);
    const double* in = points.begin();
    double* out = result.begin();
    switch (mode) {
    case RoundingMode::None: std::copy(in, in + 3 * n, out); break;
    case RoundingMode::Conventional:
        // nearbyint rounds in the current mode, halves to even by default;
        // NA and NaN keep their bits.
        for (uint64_t k = 0; k < 3 * n; ++k) out[k] = std::isnan(in[k]) ? in[k] : std::nearbyint(in[k]);
        break;
    case RoundingMode::Probabilistic: {
        UniformSource uniform(seed);
        // Draws follow the points, and x, y, z within a point.
        for (uint64_t i = 0; i < n; ++i) {
            for (uint64_t k = 0; k < 3; ++k) {
                const double u = uniform.next();
                const bool bounded = bounds.size() > k;
                out[i + k * n] = roundProbabilistic(in[i + k * n], u, bounded, bounded ? bounds[k] : 0.0);
            }
        }
        break;
    }
    }
    return result;
}
