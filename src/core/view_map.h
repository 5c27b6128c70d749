// Layouts and view maps: how the view (the array as R sees it) lies in storage.
#pragma once

#include "core/extents.h"

#include "core/rcpp.h"

#include <cstdint>
#include <vector>

namespace kavra {

// One entry per view axis: the 1-based storage rank of that axis, negative
// when the axis is stored reversed. Empty means storage order is view order.
using Layout = std::vector<int32_t>;

// Reads a layout argument: NULL or length 0 give the empty layout, anything
// else goes through Rcpp's integer conversion and is copied unchecked.
Layout layoutFrom(SEXP layout);

struct ViewMap {
    std::vector<int32_t> axes;  // storage axis of each view axis
    std::vector<bool> reversed; // view axis stored back to front
    Extents dim;                // view extents
    Extents storageDim;         // extents in storage order
    Strides viewToStorage;      // signed storage stride of each view axis
    int64_t storageBase = 0;    // storage offset of view position 0
    Strides storageToView;      // signed view stride of each storage axis
    int64_t viewBase = 0;       // view index of storage offset 0

    ViewMap(const Extents& dim, const Layout& layout);

    uint64_t size() const;
};

} // namespace kavra
