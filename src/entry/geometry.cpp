// Entries of the array model and geometry routines.
#include "entry/binding.h"
#include "entry/entries.h"
#include "geometry/routines.h"

using kavra::entry::enter;

// Gives R one .Call entry per geometry routine: each takes only SEXP arguments and hands them, in
// unchanged order, to enter, which is instantiated with the address of the routine that does the
// work. The number of SEXP parameters must equal the count in the routine's registration row,
// because R checks a .Call against that count and then calls through a cast pointer.
SEXP _kavra_rasterInfo(SEXP data, SEXP spatial, SEXP generic) { return enter<&rasterInfo>(data, spatial, generic); }
SEXP _kavra_parallelInfo(void) { return enter<&parallelInfo>(); }
// The answer is a single double, the number of chunks, and not the bounds of each chunk.
SEXP _kavra_chunkPartition(SEXP nItems, SEXP threads) { return enter<&chunkPartition>(nItems, threads); }
SEXP _kavra_dataAddress(SEXP data) { return enter<&dataAddress>(data); }
SEXP _kavra_viewGather(SEXP data, SEXP dim, SEXP layout) { return enter<&viewGather>(data, dim, layout); }
SEXP _kavra_viewIndices(SEXP indices, SEXP dim, SEXP layout) { return enter<&viewIndices>(indices, dim, layout); }
SEXP _kavra_pointsToVoxel(SEXP points, SEXP transform, SEXP voxelSize, SEXP pointType) { return enter<&pointsToVoxel>(points, transform, voxelSize, pointType); }
SEXP _kavra_pointsFromVoxel(SEXP points, SEXP transform, SEXP voxelSize, SEXP pointType) { return enter<&pointsFromVoxel>(points, transform, voxelSize, pointType); }
SEXP _kavra_roundPoints(SEXP points, SEXP rounding, SEXP bound) { return enter<&roundPoints>(points, rounding, bound); }
SEXP _kavra_strideIteratorRead(SEXP data, SEXP step) { return enter<&strideIteratorRead>(data, step); }
SEXP _kavra_strideIteratorAccumulate(SEXP data, SEXP step) { return enter<&strideIteratorAccumulate>(data, step); }
SEXP _kavra_strideIteratorReverse(SEXP data, SEXP step) { return enter<&strideIteratorReverse>(data, step); }
SEXP _kavra_strideIteratorSort(SEXP data, SEXP step) { return enter<&strideIteratorSort>(data, step); }
SEXP _kavra_flattenIndices(SEXP data, SEXP coordinates, SEXP spatial, SEXP generic) { return enter<&flattenIndices>(data, coordinates, spatial, generic); }
SEXP _kavra_expandIndices(SEXP data, SEXP indices, SEXP spatial, SEXP generic) { return enter<&expandIndices>(data, indices, spatial, generic); }
SEXP _kavra_lineSums(SEXP data, SEXP dimension, SEXP spatial, SEXP generic) { return enter<&lineSums>(data, dimension, spatial, generic); }
// An nBlocks below 1 makes blockSize decide the block length; otherwise nBlocks alone does. With
// 10 locations and nBlocks 4 the length is (10 + 3) / 4 = 3, which gives 9 / 3 + 1 = 4 blocks.
SEXP _kavra_blockPartition(SEXP data, SEXP spatial, SEXP blockSize, SEXP nBlocks) { return enter<&blockPartition>(data, spatial, blockSize, nBlocks); }
// A true generic takes the dynamic-rank path even for ranks 1 to 5.
SEXP _kavra_permuteView(SEXP data, SEXP permutation, SEXP spatial, SEXP generic, SEXP threads) { return enter<&permuteView>(data, permutation, spatial, generic, threads); }
