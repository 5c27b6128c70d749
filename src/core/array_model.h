// The shared array model: layouts and view maps, offset walkers, geometry
// readers, chunked parallel loops, rasters and result allocation.
#pragma once

#include "core/arguments.h"
#include "core/extents.h"
#include "core/failure.h"
#include "core/fresh_vector.h"
#include "core/geometry_readers.h"
#include "core/guarded_r.h"
#include "core/offset_walker.h"
#include "core/parallel.h"
#include "core/raster.h"
#include "core/scaling.h"
#include "core/view_map.h"
