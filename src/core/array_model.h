// The shared array model: layouts and view maps, offset walkers, geometry
// readers, chunked parallel loops, rasters, result allocation, the argument
// checks several subsystems share, and dispatch on R types and scaling.
#pragma once

#include "core/arguments.h"
#include "core/attributes.h"
#include "core/extents.h"
#include "core/failure.h"
#include "core/fresh_vector.h"
#include "core/geometry_readers.h"
#include "core/guarded_r.h"
#include "core/offset_walker.h"
#include "core/parallel.h"
#include "core/raster.h"
#include "core/scaling.h"
#include "core/value_types.h"
#include "core/view_map.h"
