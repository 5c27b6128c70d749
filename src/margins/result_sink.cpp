/*
 * Gathers the results of an R function, one per slice, into a single block of memory while they
 * match in type and length, and into an R list otherwise. The first collected result picks the
 * form: ResultCollection::collect builds a typed collector through makeVectorSink, or a list. A
 * later mismatch copies the earlier results out of the block one by one, by position, so collect
 * must be called with indices 0, 1, 2 and so on without gaps. finish then wraps whichever
 * collector is in use.
 */
#include "margins/result_sink.h"

#include "core/fresh_vector.h"
#include "core/guarded_r.h"

#include <cstring>

namespace kavra {

namespace {

template <int RTYPE>
using Element = typename Rcpp::traits::storage_type<RTYPE>::type;

// Copies the n elements of an R vector of type RTYPE, bit for bit. An
// ALTREP vector (a compact sequence, say) is read through its region
// method, which may call back into R, so under unwind protection; any other
// vector is one block copy.
template <int RTYPE>
void copyElements(SEXP value, Element<RTYPE>* into, R_xlen_t n) {
    if (n == 0) return;
    if (!ALTREP(value)) {
        std::memcpy(into, DATAPTR_RO(value), size_t(n) * sizeof(Element<RTYPE>));
        return;
    }
    Rcpp::unwindProtect([&] {
        // The branch is chosen at compile time because the type of `into` differs by RTYPE; the
        // last else takes complex vectors, so a further type needs a branch of its own.
        if constexpr (RTYPE == LGLSXP) LOGICAL_GET_REGION(value, 0, n, into);
        else if constexpr (RTYPE == INTSXP) INTEGER_GET_REGION(value, 0, n, into);
        else if constexpr (RTYPE == REALSXP) REAL_GET_REGION(value, 0, n, into);
        else COMPLEX_GET_REGION(value, 0, n, into);
        return R_NilValue;
    });
}

// The buffer's element count, refused when the product wraps 64 bits: 2^40 elements for each of
// 2^24 slices would wrap to 0, and later writes would land outside the buffer.
uint64_t bufferLength(long long resultLength, long long sliceCount) {
    uint64_t total = 0;
    if (__builtin_mul_overflow(uint64_t(resultLength), uint64_t(sliceCount), &total))
        Rcpp::stop("The results of %d slices of %d elements each are longer than R vectors can be",
                   uint64_t(sliceCount), uint64_t(resultLength));
    return total;
}

} // namespace

template <int RTYPE>
TypedSink<RTYPE>::TypedSink(long long resultLength, long long sliceCount)
    : VectorSink(RTYPE, resultLength), buffer(zeroVector<RTYPE>(bufferLength(resultLength, sliceCount))) {}

template <int RTYPE>
bool TypedSink<RTYPE>::write(long long index, const TestedResult& tested) {
    if (!tested.fits(RTYPE, resultLength)) return false;
    // Result 2 of length 3 fills elements 6 to 8; index is not checked here, so the caller keeps
    // it below the slice count.
    copyElements<RTYPE>(tested.value(), buffer.begin() + index * resultLength, R_xlen_t(resultLength));
    return true;
}

template <int RTYPE>
SEXP TypedSink<RTYPE>::element(long long index) const {
    SEXP copy = allocateGuarded(SEXPTYPE(RTYPE), uint64_t(resultLength));
    if (resultLength > 0) {
        std::memcpy(writableData<Element<RTYPE>>(copy), buffer.begin() + index * resultLength,
                    size_t(resultLength) * sizeof(Element<RTYPE>));
    }
    return copy;
}

template class TypedSink<LGLSXP>;
template class TypedSink<INTSXP>;
template class TypedSink<REALSXP>;
template class TypedSink<CPLXSXP>;

ListSink::ListSink(long long sliceCount) : slots(allocateGuarded(VECSXP, uint64_t(sliceCount))) {}

// Stores the pointer, not a copy; from then on the list keeps the value reachable for R's garbage
// collector.
void ListSink::write(long long index, SEXP value) { SET_VECTOR_ELT(slots, R_xlen_t(index), value); }

std::unique_ptr<VectorSink> makeVectorSink(unsigned int type, long long resultLength, long long sliceCount) {
    switch (type) {
    case LGLSXP: return std::make_unique<TypedSink<LGLSXP>>(resultLength, sliceCount);
    case INTSXP: return std::make_unique<TypedSink<INTSXP>>(resultLength, sliceCount);
    case REALSXP: return std::make_unique<TypedSink<REALSXP>>(resultLength, sliceCount);
    case CPLXSXP: return std::make_unique<TypedSink<CPLXSXP>>(resultLength, sliceCount);
    default: return nullptr;
    }
}

ResultCollection::ResultCollection(long long sliceCount, bool simplify) : sliceCount(sliceCount) {
    // Without the attribute test, test() passes nothing, so the first collect goes straight to a
    // list.
    if (simplify && sliceCount > 0) attributes.emplace();
}

// The first result decides whether a typed collector is tried.
TestedResult ResultCollection::testFirst(SEXP result) const {
    // The result is compared with its own type and length, so only attributes can fail it: c(1, 2)
    // passes, c(a = 1) does not. The caller has already checked that `attributes` is set, which
    // the dereference relies on.
    const int type = TYPEOF(result);
    const bool atomic = type == LGLSXP || type == INTSXP || type == REALSXP || type == CPLXSXP;
    if (!atomic || Rf_xlength(result) < 1) return TestedResult(result);
    return VectorSink::test(result, type, (long long)Rf_xlength(result), *attributes);
}

void ResultCollection::collect(long long index, const TestedResult& tested) {
    const SEXP result = tested.value();
    if (list) {
        list->write(index, result);
        return;
    }
    if (!typed) {
        if (tested.fits()) typed = makeVectorSink(unsigned(TYPEOF(result)), (long long)Rf_xlength(result), sliceCount);
        if (typed && typed->write(index, tested)) return;
        typed.reset();
        list = std::make_unique<ListSink>(sliceCount);
        list->write(index, result);
        return;
    }
    if (typed->write(index, tested)) return;
    // Demotion: every result so far moves into the list as a fresh vector.
    // element() returns an unprotected vector, stored before anything else
    // is allocated.
    list = std::make_unique<ListSink>(sliceCount);
    // If results 0 to 4 have length 3 and result 5 has length 2, elements 0 to 4 are copied out,
    // then 5 is stored as it came. The typed collector is released last because element() reads
    // its buffer.
    for (long long j = 0; j < index; ++j) list->write(j, typed->element(j));
    list->write(index, result);
    typed.reset();
}

Rcpp::List ResultCollection::finish() {
    if (typed) {
        // The length goes out as a double, since an R integer stops at 2^31 - 1.
        return Rcpp::List::create(Rcpp::Named("values") = typed->finish(),
                                  Rcpp::Named("elementLength") = double(typed->length()),
                                  Rcpp::Named("isList") = false);
    }
    if (!list) list = std::make_unique<ListSink>(0);
    return Rcpp::List::create(Rcpp::Named("values") = list->finish(), Rcpp::Named("elementLength") = NA_REAL,
                              Rcpp::Named("isList") = true);
}

} // namespace kavra
