// The door between R and the library. Every registered routine is one call
// of enter<&function>(arguments...), which
//   - enters Rcpp's random-number scope,
//   - converts the arguments to the function's parameter types, the last
//     argument first, so that of several bad arguments the last is reported,
//   - calls the function and wraps its result (an R object unchanged, a
//     double or a text as a vector of length 1),
//   - and turns whatever was thrown into an R interrupt, the continuation of
//     an R error raised in called-back R code, or an R error, after every
//     converted argument has been released.
// The guard is Rcpp's (BEGIN_RCPP/END_RCPP) clause for clause, except for the
// call recorded in the condition: Rcpp looks it up with sys.calls() evaluated
// straight in the global environment, which under R's unwind protection
// finds no frame and records NULL; conditionOf() finds the caller's call.
#pragma once

#include "core/rcpp.h"

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kavra::entry {

template <typename Function>
struct Signature;

template <typename Result, typename... Parameters>
struct Signature<Result (*)(Parameters...)> {
    using Types = std::tuple<std::decay_t<Parameters>...>;
    static constexpr std::size_t arity = sizeof...(Parameters);
};

// Each conversion is an explicit statement in its own frame, so the order
// is fixed by the recursion and not by the compiler's order of evaluating
// function arguments.
template <auto Function, std::size_t Remaining, typename... Converted>
Rcpp::RObject convertAndCall(const SEXP* arguments, Converted&... converted) {
    if constexpr (Remaining == 0) {
        // Held (protected) while the frames of the converted arguments unwind.
        return Rcpp::RObject(Rcpp::wrap(Function(converted...)));
    } else {
        using Parameter = std::tuple_element_t<Remaining - 1, typename Signature<decltype(Function)>::Types>;
        Parameter value = Rcpp::as<Parameter>(arguments[Remaining - 1]);
        return convertAndCall<Function, Remaining - 1>(arguments, value, converted...);
    }
}

// The R condition for an exception that reached the entry layer: its message,
// the R call from which .Call was made, the stack trace Rcpp recorded, and
// the classes (demangled exception type, "C++Error", "error", "condition").
SEXP conditionOf(const std::exception& failure, bool includeCall);

template <auto Function, typename... Arguments>
SEXP enter(Arguments... arguments) {
    static_assert(Signature<decltype(Function)>::arity == sizeof...(Arguments),
                  "an entry passes one SEXP per parameter");
    static SEXP stopSymbol = Rf_install("stop");
    enum { kReturned, kInterrupted, kFailed, kJumped } outcome = kReturned;
    SEXP condition = R_NilValue;
    int protectedCount = 0;
    try {
        Rcpp::RObject result;
        Rcpp::RNGScope randomNumberScope;
        const std::array<SEXP, sizeof...(Arguments)> argumentList{{arguments...}};
        result = convertAndCall<Function, sizeof...(Arguments)>(argumentList.data());
        return result;
    } catch (Rcpp::internal::InterruptedException&) {
        outcome = kInterrupted;
    } catch (Rcpp::LongjumpException& jump) {
        outcome = kJumped;
        condition = jump.token;
    } catch (Rcpp::exception& failure) {
        outcome = kFailed;
        failure.copy_stack_trace_to_r();
        condition = PROTECT(conditionOf(failure, failure.include_call()));
        ++protectedCount;
    } catch (std::exception& failure) {
        outcome = kFailed;
        condition = PROTECT(conditionOf(failure, true));
        ++protectedCount;
    } catch (...) {
        outcome = kFailed;
        condition = PROTECT(string_to_try_error("c++ exception (unknown reason)"));
        ++protectedCount;
    }
    // Every argument holder and the random-number scope are gone by now.
    if (outcome == kInterrupted) Rf_onintr();
    if (outcome == kJumped) Rcpp::internal::resumeJump(condition);
    SEXP stopCall = PROTECT(Rf_lang2(stopSymbol, condition));
    ++protectedCount;
    Rf_eval(stopCall, R_BaseEnv);
    UNPROTECT(protectedCount);
    return R_NilValue;
}

} // namespace kavra::entry
