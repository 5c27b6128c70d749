// Result collectors of the apply loop.
//
// The loop calls an R function once per slice and cannot know in advance
// whether the results will fit one vector. It starts with a typed collector
// when the first result is an unattributed atomic vector (one block of
// memory for every result, written by block copies) and demotes to a list
// collector at the first result that does not fit, moving what it has
// collected so far into the list. A demoted call stays a list.
//
// Everything here runs on R's thread. Each collector keeps its R vector
// protected for as long as it lives.
#pragma once

#include "core/rcpp.h"

#include <cstdint>
#include <memory>

namespace kavra {

class Sink {
public:
    virtual ~Sink() = default;
    // Stores `value` as result `index`; false when it does not fit (nothing
    // is changed then).
    virtual bool write(long long index, SEXP value) = 0;
    // The collected results; protected only while the collector lives.
    virtual SEXP finish() = 0;
};

class VectorSink : public Sink {
public:
    using Sink::write;
    // The common length of the results.
    virtual long long length() const = 0;
    // A new, unprotected R vector holding a copy of result `index`.
    virtual SEXP element(long long index) const = 0;
    // write() for a value whose attribute test has been made already, where
    // it was made (`attributed`: its answer), so that it is not made twice.
    virtual bool write(long long index, SEXP value, bool attributed) = 0;
};

// One R vector of type RTYPE (logical, integer, double or complex) holding
// result i at [i * resultLength, (i + 1) * resultLength). It takes values of
// its type and length without attributes.
template <int RTYPE>
class TypedSink final : public VectorSink {
public:
    TypedSink(long long resultLength, long long sliceCount);

    bool write(long long index, SEXP value) override;
    bool write(long long index, SEXP value, bool attributed) override;
    SEXP finish() override { return buffer; }
    long long length() const override { return resultLength; }
    SEXP element(long long index) const override;

private:
    // Stores value unless it is of another type or length or attributed()
    // says it carries attributes.
    template <typename Attributed>
    bool store(long long index, SEXP value, Attributed attributed);

    Rcpp::Vector<RTYPE> buffer;
    long long resultLength;
};

// One slot per slice, every result stored as the function returned it.
class ListSink final : public Sink {
public:
    explicit ListSink(long long sliceCount);

    bool write(long long index, SEXP value) override;
    SEXP finish() override { return slots; }

private:
    Rcpp::List slots;
};

// A typed collector for R type code 10, 13, 14 or 15; an empty pointer for
// any other type.
std::unique_ptr<VectorSink> makeVectorSink(unsigned int type, long long resultLength, long long sliceCount);

// The collection protocol over `sliceCount` results: typed while every
// result fits the first, a list from the first one that does not (or from
// the start without `simplify`).
class ResultCollection {
public:
    ResultCollection(long long sliceCount, bool simplify) : sliceCount(sliceCount), simplify(simplify) {}

    // Whether the next result's attributes decide where it goes: only
    // while the results may still form one vector.
    bool testsAttributes() const { return simplify && !list; }

    // Result `index` (0-based within the call, in order), and whether it
    // carries attributes (tested only where testsAttributes() was true;
    // false otherwise). `result` must be protected by the caller.
    void collect(long long index, SEXP result, bool attributed);

    // list(values, elementLength, isList); an empty list when nothing was
    // collected.
    Rcpp::List finish();

private:
    long long sliceCount;
    bool simplify;
    std::unique_ptr<VectorSink> typed;
    std::unique_ptr<ListSink> list;
};

} // namespace kavra
