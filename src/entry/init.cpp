// Library initialisation: registers the .Call routines and turns dynamic
// symbol lookup off, so that R reaches the routines through this table only.
//
// The rows keep one fixed order; a routine's row is enabled once it is built.
#include "entry/entries.h"
#include "core/fork_guard.h"

#include <R_ext/Rdynload.h>

namespace {

// Casting through void (*)(void), the type that matches every function type,
// tells the compiler that the routines' real types are known to R.
template <typename Function>
DL_FUNC routine(Function* function) {
    return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(function));
}

const R_CallMethodDef callMethods[] = {
    // {"_kavra_applyOverMargin", routine(&_kavra_applyOverMargin), 9},
    // {"_kavra_applyOverMarginPacked", routine(&_kavra_applyOverMarginPacked), 14},
    // {"_kavra_applyOverMarginSparse", routine(&_kavra_applyOverMarginSparse), 13},
    {"_kavra_decodeImage", routine(&_kavra_decodeImage), 13},
    // {"_kavra_encodeImage", routine(&_kavra_encodeImage), 8},
    {"_kavra_swapBytes", routine(&_kavra_swapBytes), 2},
    {"_kavra_pointsToVoxel", routine(&_kavra_pointsToVoxel), 4},
    {"_kavra_pointsFromVoxel", routine(&_kavra_pointsFromVoxel), 4},
    {"_kavra_roundPoints", routine(&_kavra_roundPoints), 3},
    {"_kavra_strideIteratorRead", routine(&_kavra_strideIteratorRead), 2},
    {"_kavra_strideIteratorAccumulate", routine(&_kavra_strideIteratorAccumulate), 2},
    {"_kavra_strideIteratorReverse", routine(&_kavra_strideIteratorReverse), 2},
    {"_kavra_strideIteratorSort", routine(&_kavra_strideIteratorSort), 2},
    {"_kavra_valueRange", routine(&_kavra_valueRange), 1},
    {"_kavra_calibrateStorage", routine(&_kavra_calibrateStorage), 4},
    {"_kavra_packNarrow", routine(&_kavra_packNarrow), 4},
    {"_kavra_unpackNarrow", routine(&_kavra_unpackNarrow), 7},
    {"_kavra_narrowElements", routine(&_kavra_narrowElements), 6},
    {"_kavra_narrowAssign", routine(&_kavra_narrowAssign), 7},
    {"_kavra_narrowSummary", routine(&_kavra_narrowSummary), 6},
    {"_kavra_rasterInfo", routine(&_kavra_rasterInfo), 3},
    {"_kavra_flattenIndices", routine(&_kavra_flattenIndices), 4},
    {"_kavra_expandIndices", routine(&_kavra_expandIndices), 4},
    {"_kavra_lineSums", routine(&_kavra_lineSums), 4},
    {"_kavra_blockPartition", routine(&_kavra_blockPartition), 4},
    {"_kavra_parallelInfo", routine(&_kavra_parallelInfo), 0},
    {"_kavra_chunkPartition", routine(&_kavra_chunkPartition), 2},
    {"_kavra_permuteView", routine(&_kavra_permuteView), 5},
    {"_kavra_dataAddress", routine(&_kavra_dataAddress), 1},
    {"_kavra_reduceOverMargin", routine(&_kavra_reduceOverMargin), 5},
    {"_kavra_reduceOverMarginPacked", routine(&_kavra_reduceOverMarginPacked), 10},
    {"_kavra_reduceOverMarginSparse", routine(&_kavra_reduceOverMarginSparse), 9},
    {"_kavra_denseToSparse", routine(&_kavra_denseToSparse), 2},
    {"_kavra_sparseToDense", routine(&_kavra_sparseToDense), 5},
    {"_kavra_sparseElements", routine(&_kavra_sparseElements), 5},
    {"_kavra_maskCount", routine(&_kavra_maskCount), 2},
    {"_kavra_maskToLogical", routine(&_kavra_maskToLogical), 2},
    {"_kavra_maskFromLogical", routine(&_kavra_maskFromLogical), 1},
    {"_kavra_maskCombine", routine(&_kavra_maskCombine), 3},
    {"_kavra_tightenMask", routine(&_kavra_tightenMask), 4},
    {"_kavra_repackValues", routine(&_kavra_repackValues), 5},
    {"_kavra_viewGather", routine(&_kavra_viewGather), 3},
    {"_kavra_viewIndices", routine(&_kavra_viewIndices), 3},
    {nullptr, nullptr, 0}};

} // namespace

extern "C" void R_init_kavra(DllInfo* dll) {
    R_registerRoutines(dll, nullptr, callMethods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    kavra::installForkGuard();
}
