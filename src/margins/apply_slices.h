// The apply loop: every slice of an image over its margins materialised as
// a new R vector, an R function called on it, the results collected.
//
// Slice s is position s of the odometer over the margin axes (the first
// margin fastest); its elements are the inner axes in ascending order, R's
// column-major order of the sub-array. The loop runs on R's thread only: it
// calls R for every slice, so it never opens a parallel region.
//
// One instance per element source and slice type; the fill loop walks the
// inner axes in runs and reads the source with no per-element dispatch.
#pragma once

#include "core/array_model.h"
#include "margins/element_sources.h"
#include "margins/margins.h"
#include "margins/result_sink.h"

#include <cstdint>

namespace kavra {

// A count of slices given as a double: truncated toward zero; NaN and values
// outside the signed 64-bit range become INT64_MIN, which the loop reads as
// "from the first slice", "to the last slice" or "no progress reports".
int64_t sliceArgument(double x);

// A result of the R function, protected by the region that made it and
// unprotected when the holder goes, on every way out.
class CallbackResult {
public:
    explicit CallbackResult(SEXP value) : value(value) {}
    CallbackResult(const CallbackResult&) = delete;
    CallbackResult& operator=(const CallbackResult&) = delete;
    ~CallbackResult() { UNPROTECT(1); }

    operator SEXP() const { return value; }

private:
    SEXP value;
};

// A call `fun(NULL)` built once, kept protected for the whole loop; every
// evaluation puts a new argument in and runs in the global environment under
// unwind protection, so an R error travels up as an exception.
class CallbackCall {
public:
    explicit CallbackCall(SEXP function);

    // fun(argument), the argument made by prepare(call), which must put it
    // into the call (SETCADR) before it allocates anything else, and then
    // inspect(result). Making the argument, calling fun and inspecting its
    // result share one unwind-protected region, so prepare and inspect may
    // call R's API but must not throw. The result is protected from the
    // moment fun returns it (an R error in inspect releases it with the
    // region) for as long as the returned holder lives.
    template <typename Prepare, typename Inspect>
    CallbackResult evaluate(Prepare&& prepare, Inspect&& inspect) const {
        SEXP expression = call;
        return CallbackResult(guard([&] {
            prepare(expression);
            SEXP result = PROTECT(Rf_eval(expression, R_GlobalEnv));
            inspect(result);
            return result;
        }));
    }
    // fun(value), with value a new double of length 1; the result is ignored.
    void report(double value) const;

private:
    Rcpp::RObject call;
    RepeatedGuard guard;
};

// The attributes every slice carries, prepared once: "dim" (the inner
// extents) and the caller's "dimnames" for two or more inner axes, "names"
// for fewer. Set through R's own setters, so R refuses what does not fit.
class SliceAttributes {
public:
    SliceAttributes(const Extents& innerDim, SEXP dimnames);

    // Calls R's setters directly: only under unwind protection.
    void setOn(SEXP slice) const;

private:
    Rcpp::RObject dim;
    SEXP dimnames = R_NilValue; // the caller's object, protected by R
    SEXP names = R_NilValue;    // an element of it
};

// The slices [begin', end') of the call, begin' = max(begin, 0) and end
// the number of slices unless 0 <= end < total.
struct SliceRange {
    int64_t first;
    int64_t count;
};

inline SliceRange sliceRange(int64_t begin, int64_t end, uint64_t total) {
    const int64_t slices = int64_t(total);
    const int64_t first = begin < 0 ? 0 : begin;
    const int64_t last = (end >= 0 && end < slices) ? end : slices;
    return SliceRange{first, last > first ? last - first : 0};
}

// Writes the inner elements of one slice, starting at storage offset `base`,
// into `into` in column-major order.
template <typename Source, typename T>
inline void fillSlice(const Source& source, OffsetWalker& inner, int64_t base, T* into) {
    inner.seek(0);
    T* at = into;
    inner.forRuns(inner.total, [&](int64_t offset, int64_t stride, uint64_t length) {
        const int64_t start = base + offset;
        if (stride == 1) {
            for (uint64_t k = 0; k < length; ++k) at[k] = T(source.valueAt(start + int64_t(k)));
        } else {
            for (uint64_t k = 0; k < length; ++k) at[k] = T(source.valueAt(start + int64_t(k) * stride));
        }
        at += length;
    });
}

template <int RTYPE, typename Source>
Rcpp::List applySlices(const Source& source, const ViewMap& view, const Margins& margins, const Rcpp::Function& fun,
                       SEXP dimnames, bool simplify, int64_t begin, int64_t end, SEXP progress, int64_t interval) {
    using Element = typename Rcpp::traits::storage_type<RTYPE>::type;
    MarginWalkers walkers = marginWalkers(view, margins);
    OffsetWalker& outer = walkers.outer;
    // The same offsets in the same order, in runs as long as the axes allow.
    OffsetWalker inner = coalescedWalker(walkers.inner.dim, walkers.inner.strides);
    const uint64_t sliceLength = walkers.inner.total;

    if (sliceLength > uint64_t(R_XLEN_T_MAX))
        Rcpp::stop("A slice of %d elements is longer than R vectors can be", sliceLength);
    const CallbackCall call(fun);
    const SliceRange range = sliceRange(begin, end, outer.total);
    const SliceAttributes attributes(walkers.inner.dim, dimnames);
    const bool reporting = progress != R_NilValue && interval > 0;
    std::unique_ptr<CallbackCall> report;
    if (reporting) report = std::make_unique<CallbackCall>(progress);

    ResultCollection results(range.count, simplify);
    if (range.count == 0) {
        if (reporting) report->report(double(range.first));
        return results.finish();
    }
    outer.seek(uint64_t(range.first));
    for (int64_t i = 0; i < range.count; ++i) {
        {
            const int64_t base = view.storageBase + outer.offset;
            // The collectors' tests run in the region that called fun: they
            // can raise an R error, which the region passes on, but not throw.
            TestedResult tested(R_NilValue);
            // Keeps the result that `tested` holds protected until collected.
            const CallbackResult result(call.evaluate(
                [&](SEXP expression) {
                    // Every slice is a new vector: the function may keep it.
                    SEXP slice = Rf_allocVector(SEXPTYPE(RTYPE), R_xlen_t(sliceLength));
                    SETCADR(expression, slice);
                    Element* elements = writableData<Element>(slice);
                    if (sliceLength > 0) adviseHugePages(elements, size_t(sliceLength) * sizeof(Element));
                    fillSlice(source, inner, base, elements);
                    attributes.setOn(slice);
                },
                [&](SEXP value) { tested = results.test(value); }));
            results.collect(i, tested);
        }
        outer.advance();
        const int64_t done = i + 1;
        if (reporting && done % interval == 0) report->report(double(range.first + done));
        if (done % 100 == 0) Rcpp::checkUserInterrupt();
    }
    if (reporting) report->report(double(range.first + range.count));
    return results.finish();
}

} // namespace kavra
