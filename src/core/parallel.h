// Chunked parallel loops: the one place that decides how work is cut into
// chunks and dealt out over OpenMP threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>

#include "core/fork_guard.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace kavra {

// Number of chunks for n items: 0 for none, else min(max(threads, 1),
// max(1, n / max(minChunk, 1)), n).
inline uint64_t chunkCount(uint64_t n, int threads, uint64_t minChunk) {
    if (n == 0) return 0;
    const uint64_t t = threads > 0 ? uint64_t(threads) : 1;
    const uint64_t m = minChunk > 0 ? minChunk : 1;
    const uint64_t c = std::max<uint64_t>(n / m, 1);
    return std::min(t, c);
}

// The threads a region may ask for, the one place that decides it: never
// more than the runtime can give, so that a huge thread count cannot exhaust
// the stack or memory of the OpenMP runtime, and one in a process forked
// after the library was loaded, whose runtime may wait forever for worker
// threads that fork() did not copy (core/fork_guard.h). Chunk bounds depend
// only on the chunk count, so the results do not change.
inline int regionThreads(uint64_t chunks) {
    if (chunks < 2 || inForkedChild()) return 1;
#ifdef _OPENMP
    return int(std::min<uint64_t>(chunks, uint64_t(std::max(omp_get_max_threads(), 1))));
#else
    return 1;
#endif
}

// Runs body(first, end) over the chunks of [0, n). Below two chunks the body
// runs once on the calling thread; otherwise one region deals chunk numbers
// out statically over the threads granted, and each chunk covers
// [c * L, min(n, (c + 1) * L)) with L = ceil(n / k). When a single thread is
// granted (a forked child, a runtime limited to one thread) no region is
// opened: the calling thread runs the same chunks in order.
//
// The body must not call R. It should not throw either; if it does (only an
// allocation can fail inside a region) the exception is caught in the region
// and std::bad_alloc is rethrown on the calling thread after the join; on the
// calling thread alone it propagates as thrown.
template <typename Body>
void parallelChunks(uint64_t n, int threads, const Body& body) {
    const uint64_t k = chunkCount(n, threads, 1);
    if (k == 0) return;
    if (k < 2) {
        body(uint64_t(0), n);
        return;
    }
    const uint64_t length = (n + k - 1) / k;
    const int granted = regionThreads(k);
    if (granted < 2) {
        for (uint64_t first = 0; first < n; first += length) body(first, std::min(n, first + length));
        return;
    }
    bool failed = false;
    auto runChunk = [&](uint64_t c) {
        const uint64_t first = c * length;
        if (first >= n) return;
        try {
            body(first, std::min(n, first + length));
        } catch (...) {
#ifdef _OPENMP
#pragma omp atomic write
#endif
            failed = true;
        }
    };
#ifdef _OPENMP
#pragma omp parallel num_threads(granted)
    {
        const uint64_t team = uint64_t(omp_get_num_threads());
        const uint64_t self = uint64_t(omp_get_thread_num());
        const uint64_t q = k / team, r = k % team;
        const uint64_t begin = self < r ? self * (q + 1) : r + self * q;
        const uint64_t count = self < r ? q + 1 : q;
        for (uint64_t c = begin; c < begin + count; ++c) runChunk(c);
    }
#else
    for (uint64_t c = 0; c < k; ++c) runChunk(c);
#endif
    if (failed) throw std::bad_alloc();
}

} // namespace kavra
