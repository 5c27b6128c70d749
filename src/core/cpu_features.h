// What the processor offers beyond the baseline the library is compiled for.
//
// A few loops are also compiled for AVX2 (KAVRA_AVX2 on a function) and
// picked once per call when the processor and the operating system support
// it. Those loops perform the same IEEE operations in the same order as
// their baseline form, only more lanes at a time, and the AVX2 target does
// not include fused multiply-add: the results are the same bits either way.
// Defining KAVRA_BASELINE_LOOPS at compile time leaves the AVX2 forms out,
// so that a build can test the baseline loops on any machine.
//
// Each such loop (reducePacks, packLanes, putPacks) is written as an
// always-inline body over the pack type, a noinline baseline instance, a
// noinline KAVRA_AVX2 instance and a choice between the two by hasAvx2(). The
// three short choices are written out on purpose: one shared helper would
// hand the body to the two target functions as a callable, and the AVX2 form
// exists only where GCC inlines that callable into its target function. If it
// did not, the AVX2 instance would silently run baseline code, with the same
// results, and no test would notice.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(KAVRA_BASELINE_LOOPS)
#define KAVRA_HAS_AVX2_CLONES 1
#define KAVRA_AVX2 __attribute__((target("avx2")))
#else
#define KAVRA_HAS_AVX2_CLONES 0
#define KAVRA_AVX2
#endif

namespace kavra {

// A pack is one vector register of doubles: two lanes in the baseline
// (SSE2) loops, four in the AVX2 loops. A pack never crosses a call between
// functions compiled for different targets (a wide vector is passed
// differently with and without AVX): it is passed by reference, or stays
// inside one function.
typedef double BaselinePack __attribute__((vector_size(16)));
typedef double Avx2Pack __attribute__((vector_size(32)));

template <typename Pack>
constexpr unsigned kLanesOf = unsigned(sizeof(Pack) / sizeof(double));

// The vector of Element with as many lanes as Pack.
template <typename Pack, typename Element>
struct LanesOf {
    typedef Element Type __attribute__((vector_size(kLanesOf<Pack> * sizeof(Element))));
};

// Whether the AVX2 forms of the loops may run here.
inline bool hasAvx2() {
#if KAVRA_HAS_AVX2_CLONES
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
#else
    return false;
#endif
}

} // namespace kavra
