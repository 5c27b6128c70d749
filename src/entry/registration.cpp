// Library initialisation: registers the .Call routines of the list in
// entry/routines.h and turns dynamic symbol lookup off, so that R reaches
// them through this table only.
#include "codec/routines.h"
#include "core/fork_guard.h"
#include "entry/binding.h"
#include "entry/routines.h"
#include "geometry/routines.h"
#include "margins/routines.h"
#include "storage/routines.h"

#include <R_ext/Rdynload.h>

#include <cstddef>
#include <utility>

namespace {

template <std::size_t>
using Argument = SEXP;

// The wrapper of one routine: a function of one SEXP per parameter of the
// routine's function, which enters the library through the entry layer.
template <auto Function, typename = std::make_index_sequence<kavra::entry::Signature<decltype(Function)>::arity>>
struct Wrapper;

template <auto Function, std::size_t... Index>
struct Wrapper<Function, std::index_sequence<Index...>> {
    static SEXP call(Argument<Index>... arguments) { return kavra::entry::enter<Function>(arguments...); }
};

// Casting through void (*)(void), the type that matches every function type,
// tells the compiler that the routines' real types are known to R.
template <auto Function>
R_CallMethodDef rowOf(const char* name) {
    auto wrapper = &Wrapper<Function>::call;
    return {name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(wrapper)),
            static_cast<int>(kavra::entry::Signature<decltype(Function)>::arity)};
}

#define KAVRA_ROW(name) rowOf<&name>("_kavra_" #name),
const R_CallMethodDef callMethods[] = {KAVRA_ROUTINES(KAVRA_ROW){nullptr, nullptr, 0}};
#undef KAVRA_ROW

} // namespace

extern "C" void R_init_kavra(DllInfo* dll) {
    R_registerRoutines(dll, nullptr, callMethods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    kavra::installForkGuard();
}
