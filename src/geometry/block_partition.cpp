// Consecutive blocks of the spatial locations of a dense array, for R code
// that works through a large image block by block: either a number of
// blocks, or a target number of values per block.
#include "core/array_model.h"
#include "geometry/routines.h"

#include <cmath>
#include <cstdint>
#include <vector>

using namespace kavra;

namespace {

// The result has a 32-bit row count.
constexpr uint64_t kMaxBlocks = uint64_t(INT32_MAX);

// Block length in locations for a target number of values per block: at
// least one location.
uint64_t lengthForValues(double blockSize, uint64_t elementSize) {
    if (!isCountValue(blockSize)) Rcpp::stop("Block size must be a number of values between 0 and 2^64");
    const uint64_t values = uint64_t(blockSize);
    const uint64_t length = values / (elementSize == 0 ? 1 : elementSize);
    return length == 0 ? 1 : length;
}

} // namespace

SEXP blockPartition(Rcpp::RObject data, Rcpp::Nullable<Rcpp::IntegerVector> spatial, double blockSize, int nBlocks) {
    const RasterSpec spec = specOf(data, spatial);
    const Raster<-1> raster(spec.dim, spec.spatial);
    const uint64_t locations = raster.spatialSize;

    uint64_t length = 0;
    if (nBlocks < 1) length = lengthForValues(blockSize, raster.elementSize);
    else if (locations > 0) length = (locations + uint64_t(nBlocks) - 1) / uint64_t(nBlocks);

    // The blocks are counted first (as many as Raster::blocksOfSize gives),
    // so that a huge count is refused before anything is built.
    const uint64_t count = (locations == 0 || length == 0) ? 0 : (locations - 1) / length + 1;
    if (count > kMaxBlocks)
        Rcpp::stop("A partition into %d blocks is more than the %d rows a result can have", count, kMaxBlocks);

    Rcpp::NumericVector result = uninitializedVector<REALSXP>(2 * count);
    const std::vector<Block> blocks = raster.blocksOfSize(size_t(length));
    double* starts = result.begin();
    double* lengths = starts + count;
    for (uint64_t i = 0; i < count; ++i) {
        starts[i] = double(blocks[i].start) + 1;
        lengths[i] = double(blocks[i].length);
    }
    setAttributeGuarded(result, R_DimSymbol, Rcpp::IntegerVector::create(int(count), 2));
    Rcpp::List names = Rcpp::List::create(R_NilValue, Rcpp::CharacterVector::create("start", "length"));
    setAttributeGuarded(result, R_DimNamesSymbol, names);
    return result;
}
