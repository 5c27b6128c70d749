// The linear scaling of stored values: value = stored * slope + intercept.
#pragma once

#include "core/rcpp.h"

#include <cmath>
#include <type_traits>

namespace kavra {

// Whether a slope and intercept scale stored values: anything but the
// identity (slope 1 and intercept 0, compared exactly) does, a NaN slope or
// intercept included. Under the identity no arithmetic is done.
inline bool isScaling(double slope, double intercept) { return !(slope == 1 && intercept == 0); }

// The multiplication and the addition are rounded separately, as R would
// compute them: configure builds with -ffp-contract=off, and tools/check and
// tools/check-fused verify that no build fused a multiply-add.
inline double scaleValue(double stored, double slope, double intercept) {
    const double product = stored * slope;
    return product + intercept;
}

// A stored element as the double it stands for: a single-precision NaN,
// whatever its bits, is NA and is never scaled; anything else is converted,
// then scaled when Scaled. Scaled is fixed per call, so loops are
// instantiated for both cases. Safe on worker threads.
template <bool Scaled, typename Stored>
inline double storedValue(Stored stored, double slope, double intercept) {
    if constexpr (std::is_same_v<Stored, float>) {
        if (std::isnan(stored)) return NA_REAL;
    }
    const double value = double(stored);
    if constexpr (Scaled) {
        return scaleValue(value, slope, intercept);
    } else {
        (void)slope;
        (void)intercept;
        return value;
    }
}

} // namespace kavra
