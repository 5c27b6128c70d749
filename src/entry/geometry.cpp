// Entries of the array model and geometry routines.
#include "entry/binding.h"
#include "entry/entries.h"
#include "geometry/routines.h"

using kavra::entry::enter;

SEXP _kavra_rasterInfo(SEXP data, SEXP spatial, SEXP generic) { return enter<&rasterInfo>(data, spatial, generic); }
SEXP _kavra_parallelInfo(void) { return enter<&parallelInfo>(); }
SEXP _kavra_chunkPartition(SEXP nItems, SEXP threads) { return enter<&chunkPartition>(nItems, threads); }
SEXP _kavra_dataAddress(SEXP data) { return enter<&dataAddress>(data); }
SEXP _kavra_viewGather(SEXP data, SEXP dim, SEXP layout) { return enter<&viewGather>(data, dim, layout); }
SEXP _kavra_viewIndices(SEXP indices, SEXP dim, SEXP layout) { return enter<&viewIndices>(indices, dim, layout); }
