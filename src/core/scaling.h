// The linear scaling of stored values: value = stored * slope + intercept.
#pragma once

namespace kavra {

// The multiplication and the addition are rounded separately, as R would
// compute them; tools/check verifies that the build fused no multiply-add.
inline double scaleValue(double stored, double slope, double intercept) {
    const double product = stored * slope;
    return product + intercept;
}

} // namespace kavra
