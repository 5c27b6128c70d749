// A dense copy of an array with its axes reordered, in the element order
// that R's aperm() gives, gathered on the calling thread or in chunks on
// OpenMP threads.
#include "core/array_model.h"
#include "geometry/routines.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace kavra;

namespace kavra {

// What every chunk of one gather reads: the permuted raster (extent k and
// source stride k of output axis k) and the two data blocks.
template <typename T, int N>
struct GatherTask {
    Raster<N> permuted;
    const T* source;
    T* result;
};

// Copies a run of `length` source elements `stride` apart to out.
template <typename T>
inline void copyRun(const T* from, int64_t stride, uint64_t length, T* out) {
    if (stride == 1) {
        std::copy(from, from + length, out);
    } else {
        for (uint64_t r = 0; r < length; ++r) out[r] = from[int64_t(r) * stride];
    }
}

// Fills result elements [first, end). The coordinates of `first` come from
// its index (one division per axis), so a chunk can start anywhere; from
// there the output is walked in runs along its first axis, each run a
// strided read of the source, and the coordinates carry from run to run.
// The fixed ranks keep the coordinates in a fixed array; the dynamic rank
// walks with an offset walker, built once per chunk.
template <typename T, int N>
void permuteInto(const GatherTask<T, N>& task, uint64_t first, uint64_t end) {
    const Raster<N>& raster = task.permuted;
    if constexpr (N == -1) {
        OffsetWalker walker(Extents(raster.dim.begin(), raster.dim.end()),
                            Strides(raster.strides.begin(), raster.strides.end()));
        walker.seek(first);
        T* out = task.result + first;
        walker.forRuns(end, [&](int64_t offset, int64_t stride, uint64_t length) {
            copyRun(task.source + offset, stride, length, out);
            out += length;
        });
        return;
    }
    const int32_t nDims = raster.rank();
    if (nDims == 0) {
        // No axes: a single element.
        if (first < end) task.result[first] = task.source[0];
        return;
    }
    typename Raster<N>::Axes coordinates = RasterAxes<N>::sized(size_t(nDims));
    uint64_t rest = first, offset = 0;
    for (int32_t k = 0; k < nDims; ++k) {
        coordinates[k] = rest % raster.dim[k];
        rest /= raster.dim[k];
        offset += coordinates[k] * raster.strides[k];
    }
    const uint64_t extent0 = raster.dim[0], stride0 = raster.strides[0];
    const T* source = task.source;
    T* out = task.result;
    uint64_t i = first;
    while (i < end) {
        const uint64_t run = std::min(extent0 - coordinates[0], end - i);
        copyRun(source + offset, int64_t(stride0), run, out + i);
        i += run;
        coordinates[0] += run;
        offset += run * stride0;
        if (coordinates[0] < extent0) break; // the chunk ends inside this run
        offset -= extent0 * stride0;
        coordinates[0] = 0;
        for (int32_t k = 1; k < nDims; ++k) {
            offset += raster.strides[k];
            if (++coordinates[k] < raster.dim[k]) break;
            offset -= raster.dim[k] * raster.strides[k];
            coordinates[k] = 0;
        }
    }
}

// Gathers into a new vector of the source's R type and sets "dim" to the
// permuted extents. Only the gather runs on worker threads; the result is
// allocated before and the attribute set after, on R's thread.
template <int RTYPE, int N>
SEXP gatherPermuted(const Raster<N>& permuted, SEXP data, int threads) {
    using T = typename Rcpp::traits::storage_type<RTYPE>::type;
    const uint64_t n = permuted.size;
    Rcpp::Vector<RTYPE> result = uninitializedVector<RTYPE>(n);
    const GatherTask<T, N> task{permuted, readableData<T>(data), writableData<T>(result)};
    parallelChunks(n, threads, [&task](uint64_t first, uint64_t end) { permuteInto(task, first, end); });
    Rcpp::NumericVector dim(size_t(permuted.rank()));
    for (int32_t k = 0; k < permuted.rank(); ++k) dim[k] = double(permuted.dim[k]);
    setAttributeGuarded(result, R_DimSymbol, dim);
    return result;
}

template <int RTYPE>
SEXP permuteDynamic(const Raster<-1>& raster, SEXP data, const std::vector<int32_t>& order, int threads) {
    return gatherPermuted<RTYPE>(raster.permute(order), data, threads);
}

template <int RTYPE>
SEXP permuteByRank(const RasterSpec& spec, SEXP data, const std::vector<int32_t>& order, int threads) {
    switch (spec.dim.size()) {
    case 1: return gatherPermuted<RTYPE>(Raster<1>(spec.dim, spec.spatial).permute(order), data, threads);
    case 2: return gatherPermuted<RTYPE>(Raster<2>(spec.dim, spec.spatial).permute(order), data, threads);
    case 3: return gatherPermuted<RTYPE>(Raster<3>(spec.dim, spec.spatial).permute(order), data, threads);
    case 4: return gatherPermuted<RTYPE>(Raster<4>(spec.dim, spec.spatial).permute(order), data, threads);
    case 5: return gatherPermuted<RTYPE>(Raster<5>(spec.dim, spec.spatial).permute(order), data, threads);
    default: return permuteDynamic<RTYPE>(Raster<-1>(spec.dim, spec.spatial), data, order, threads);
    }
}

} // namespace kavra

SEXP permuteView(Rcpp::RObject data, Rcpp::IntegerVector permutation, Rcpp::Nullable<Rcpp::IntegerVector> spatial,
                 bool generic, int threads) {
    const RasterSpec spec = specOf(data, spatial);
    const uint64_t nDims = spec.dim.size();
    const uint64_t length = uint64_t(permutation.size());
    if (length != nDims) Rcpp::stop("Permutation has length %d, but the object has %d dimensions", length, nDims);
    std::vector<int32_t> order(nDims, 0);
    for (uint64_t k = 0; k < nDims; ++k) {
        const int e = permutation[k];
        // NA is the most negative integer and fails the first test.
        if (e < 1 || uint64_t(e) > nDims) Rcpp::stop("Permutation entry %d is out of range", k + 1);
        order[k] = e - 1;
    }
    // A repeated entry is left to the raster, which refuses it before the
    // result is allocated.
    return withValueType(data, [&](auto type) {
        constexpr int RTYPE = decltype(type)::value;
        if (generic) return permuteDynamic<RTYPE>(Raster<-1>(spec.dim, spec.spatial), data, order, threads);
        return permuteByRank<RTYPE>(spec, data, order, threads);
    });
}
