// The 43 registered .Call routines, in the order of the registration table.
#pragma once

#include <Rinternals.h>

extern "C" {
// The definitions carry no extern "C" of their own and take C linkage from these declarations.
// Parameter lists must therefore agree exactly: a definition with one SEXP more or less would be a
// separate C++ overload with a mangled name, leaving the declared symbol undefined.
SEXP _kavra_applyOverMargin(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
// Takes 14 arguments against 9 for the plain form above; the sparse form below takes 13.
SEXP _kavra_applyOverMarginPacked(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_applyOverMarginSparse(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_decodeImage(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_encodeImage(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_swapBytes(SEXP, SEXP);
SEXP _kavra_pointsToVoxel(SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_pointsFromVoxel(SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_roundPoints(SEXP, SEXP, SEXP);
SEXP _kavra_strideIteratorRead(SEXP, SEXP);
SEXP _kavra_strideIteratorAccumulate(SEXP, SEXP);
SEXP _kavra_strideIteratorReverse(SEXP, SEXP);
SEXP _kavra_strideIteratorSort(SEXP, SEXP);
SEXP _kavra_valueRange(SEXP);
SEXP _kavra_calibrateStorage(SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_packNarrow(SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_unpackNarrow(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_narrowElements(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_narrowAssign(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_narrowSummary(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_rasterInfo(SEXP, SEXP, SEXP);
SEXP _kavra_flattenIndices(SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_expandIndices(SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_lineSums(SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_blockPartition(SEXP, SEXP, SEXP, SEXP);
// With no arguments, the conversion recursion in enter is already at its end and calls the
// function at once.
SEXP _kavra_parallelInfo(void);
SEXP _kavra_chunkPartition(SEXP, SEXP);
SEXP _kavra_permuteView(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_dataAddress(SEXP);
// The three reductions take 5, 10 and 9 arguments, so the packed and sparse forms add five and
// four, as they do for applyOverMargin.
SEXP _kavra_reduceOverMargin(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_reduceOverMarginPacked(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_reduceOverMarginSparse(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_denseToSparse(SEXP, SEXP);
SEXP _kavra_sparseToDense(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_sparseElements(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_maskCount(SEXP, SEXP);
SEXP _kavra_maskToLogical(SEXP, SEXP);
SEXP _kavra_maskFromLogical(SEXP);
SEXP _kavra_maskCombine(SEXP, SEXP, SEXP);
SEXP _kavra_tightenMask(SEXP, SEXP, SEXP, SEXP);
SEXP _kavra_repackValues(SEXP, SEXP, SEXP, SEXP, SEXP);
// As with the other entries, the result comes back unprotected, because enter's holder is
// destroyed on return; C++ code calling one directly must protect it before allocating.
SEXP _kavra_viewGather(SEXP, SEXP, SEXP);
SEXP _kavra_viewIndices(SEXP, SEXP, SEXP);
}
