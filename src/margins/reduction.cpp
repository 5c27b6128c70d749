/*
 * Looks up a reduction's code by its exact name, or stops.
 */
#include "margins/reduction.h"

namespace kavra {

Reduction reductionFromName(const std::string& name) {
    // The index is the code, so the order must follow KAVRA_REDUCTIONS: "range" at 4 gives
    // Reduction::Range.
    static const char* const names[] = {"sum",   "mean", "min",       "max",       "range", "prod",   "var",
                                        "sd",    "which.min", "which.max", "any", "all", "countNA"};
    for (int code = 0; code < 13; ++code)
        if (name == names[code]) return Reduction(code);
    Rcpp::stop("Unknown reduction \"%s\"", name);
}

} // namespace kavra
