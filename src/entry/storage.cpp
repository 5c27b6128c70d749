// Entries of the packed-value, location-mask and sparse-image routines.
#include "entry/binding.h"
#include "entry/entries.h"
#include "storage/routines.h"

using kavra::entry::enter;

// Connects R to the routines for packed values, location masks and mask-with-values images, one
// forwarding call per entry. The entries keep no state and do no checking of their own beyond what
// enter and the routine do. Several share a leading group of arguments and differ only further
// along, so the position of each argument matters.
SEXP _kavra_valueRange(SEXP data) { return enter<&valueRange>(data); }
SEXP _kavra_calibrateStorage(SEXP type, SEXP low, SEXP high, SEXP keepIdentity) { return enter<&calibrateStorage>(type, low, high, keepIdentity); }
SEXP _kavra_packNarrow(SEXP data, SEXP type, SEXP slope, SEXP intercept) { return enter<&packNarrow>(data, type, slope, intercept); }
SEXP _kavra_unpackNarrow(SEXP data, SEXP type, SEXP size, SEXP slope, SEXP intercept, SEXP dim, SEXP layout) { return enter<&unpackNarrow>(data, type, size, slope, intercept, dim, layout); }
SEXP _kavra_narrowElements(SEXP data, SEXP type, SEXP size, SEXP indices, SEXP slope, SEXP intercept) { return enter<&narrowElements>(data, type, size, indices, slope, intercept); }
// replacement comes between indices and slope, so slope and intercept stand one place later than
// in narrowElements.
SEXP _kavra_narrowAssign(SEXP data, SEXP type, SEXP size, SEXP indices, SEXP replacement, SEXP slope, SEXP intercept) { return enter<&narrowAssign>(data, type, size, indices, replacement, slope, intercept); }
SEXP _kavra_narrowSummary(SEXP data, SEXP type, SEXP size, SEXP slope, SEXP intercept, SEXP naRm) { return enter<&narrowSummary>(data, type, size, slope, intercept, naRm); }
SEXP _kavra_denseToSparse(SEXP data, SEXP spatial) { return enter<&denseToSparse>(data, spatial); }
SEXP _kavra_sparseToDense(SEXP mask, SEXP values, SEXP dim, SEXP spatial, SEXP layout) { return enter<&sparseToDense>(mask, values, dim, spatial, layout); }
// This entry and sparseToDense both take five arguments and agree in the first four; the argument
// count cannot reveal a mix-up of indices and layout.
SEXP _kavra_sparseElements(SEXP mask, SEXP values, SEXP dim, SEXP spatial, SEXP indices) { return enter<&sparseElements>(mask, values, dim, spatial, indices); }
SEXP _kavra_maskCount(SEXP mask, SEXP spatialSize) { return enter<&maskCount>(mask, spatialSize); }
SEXP _kavra_maskToLogical(SEXP mask, SEXP spatialSize) { return enter<&maskToLogical>(mask, spatialSize); }
// No spatialSize is passed here, unlike in maskCount and maskToLogical.
SEXP _kavra_maskFromLogical(SEXP mask) { return enter<&maskFromLogical>(mask); }
SEXP _kavra_maskCombine(SEXP mask1, SEXP mask2, SEXP operation) { return enter<&maskCombine>(mask1, mask2, operation); }
SEXP _kavra_tightenMask(SEXP mask, SEXP values, SEXP spatialSize, SEXP elementSize) { return enter<&tightenMask>(mask, values, spatialSize, elementSize); }
// values stands between the two masks, so the old mask and its values stay together and the new
// mask follows.
SEXP _kavra_repackValues(SEXP oldMask, SEXP values, SEXP newMask, SEXP spatialSize, SEXP elementSize) { return enter<&repackValues>(oldMask, values, newMask, spatialSize, elementSize); }
