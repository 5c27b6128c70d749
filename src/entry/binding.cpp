#include "entry/binding.h"

namespace kavra::entry {

namespace {

// R's calls come back as copies: recognise the probe by its shape,
// evalq(sys.calls(), <global environment>).
bool isProbe(SEXP call, SEXP evalqSymbol, SEXP sysCallsSymbol) {
    return TYPEOF(call) == LANGSXP && Rf_length(call) == 3 && CAR(call) == evalqSymbol &&
           TYPEOF(CADR(call)) == LANGSXP && CAR(CADR(call)) == sysCallsSymbol && CADDR(call) == R_GlobalEnv;
}

// The call of the R function from which .Call was made. sys.calls() is
// evaluated inside evalq(, .GlobalEnv), whose evaluation frame lets R find
// the whole call stack; the entries from that evalq call on are dropped.
SEXP lastCall() {
    SEXP evalqSymbol = Rf_install("evalq"), sysCallsSymbol = Rf_install("sys.calls");
    Rcpp::Shield<SEXP> inner(Rf_lang1(sysCallsSymbol));
    Rcpp::Shield<SEXP> probe(Rf_lang3(evalqSymbol, inner, R_GlobalEnv));
    Rcpp::Shield<SEXP> calls(Rcpp::Rcpp_fast_eval(probe, R_GlobalEnv));
    SEXP last = R_NilValue;
    for (SEXP cell = calls; cell != R_NilValue; cell = CDR(cell)) {
        if (isProbe(CAR(cell), evalqSymbol, sysCallsSymbol)) break;
        last = CAR(cell);
    }
    return last;
}

} // namespace

SEXP conditionOf(const std::exception& failure, bool includeCall) {
    Rcpp::Shelter<SEXP> shelter;
    SEXP call = R_NilValue, stack = R_NilValue;
    if (includeCall) {
        call = shelter(lastCall());
        stack = shelter(rcpp_get_stack_trace());
    }
    SEXP classes = shelter(get_exception_classes(demangle(typeid(failure).name())));
    SEXP condition = shelter(make_condition(failure.what(), call, stack, classes));
    rcpp_set_stack_trace(R_NilValue);
    return condition;
}

} // namespace kavra::entry
