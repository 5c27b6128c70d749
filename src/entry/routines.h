// The registered .Call routines, one line each, in the fixed order of the
// registration table. A routine joins with its line here and its function,
// declared in its subsystem's routines.h; the wrapper `_kavra_<name>`, its
// table row and its argument count all come from this list.
#pragma once

#define KAVRA_ROUTINES(X)       \
    X(applyOverMargin)          \
    X(applyOverMarginPacked)    \
    X(applyOverMarginSparse)    \
    X(decodeImage)              \
    X(encodeImage)              \
    X(swapBytes)                \
    X(pointsToVoxel)            \
    X(pointsFromVoxel)          \
    X(roundPoints)              \
    X(strideIteratorRead)       \
    X(strideIteratorAccumulate) \
    X(strideIteratorReverse)    \
    X(strideIteratorSort)       \
    X(valueRange)               \
    X(calibrateStorage)         \
    X(packNarrow)               \
    X(unpackNarrow)             \
    X(narrowElements)           \
    X(narrowAssign)             \
    X(narrowSummary)            \
    X(rasterInfo)               \
    X(flattenIndices)           \
    X(expandIndices)            \
    X(lineSums)                 \
    X(blockPartition)           \
    X(parallelInfo)             \
    X(chunkPartition)           \
    X(permuteView)              \
    X(dataAddress)              \
    X(reduceOverMargin)         \
    X(reduceOverMarginPacked)   \
    X(reduceOverMarginSparse)   \
    X(denseToSparse)            \
    X(sparseToDense)            \
    X(sparseElements)           \
    X(maskCount)                \
    X(maskToLogical)            \
    X(maskFromLogical)          \
    X(maskCombine)              \
    X(tightenMask)              \
    X(repackValues)             \
    X(viewGather)               \
    X(viewIndices)
