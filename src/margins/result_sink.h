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

#include "core/attributes.h"
#include "core/rcpp.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kavra {

class Sink {
public:
    virtual ~Sink() = default;
    // The collected results; protected only while the collector lives.
    virtual SEXP finish() = 0;
};

// A result of the R function, and what the three tests of a typed collector
// (VectorSink::test) found for it. A typed collector stores only a result
// tested so, for its own type and length: no other code can make one that
// passed.
class TestedResult {
public:
    // A result that no test was made for; no typed collector takes it.
    explicit TestedResult(SEXP value) : result(value) {}

    SEXP value() const { return result; }
    // Whether the tests passed.
    bool fits() const { return type != kUntested; }
    // Whether they passed for R type `rtype` and length `length`.
    bool fits(int rtype, long long length) const { return type == rtype && resultLength == length; }

private:
    friend class VectorSink;
    static constexpr int kUntested = -1;

    TestedResult(SEXP value, int type, long long length) : result(value), type(type), resultLength(length) {}

    SEXP result;
    int type = kUntested;
    long long resultLength = 0;
};

class VectorSink : public Sink {
public:
    // The common length of the results.
    long long length() const { return resultLength; }
    // A new, unprotected R vector holding a copy of result `index`.
    virtual SEXP element(long long index) const = 0;
    // This collector's three tests for `value` (see the static test below).
    TestedResult test(SEXP value, const AttributeTest& attributes) const {
        return test(value, rtype, resultLength, attributes);
    }
    // Stores the tested value as result `index` when its tests passed for
    // this collector's type and length; false otherwise (nothing is changed
    // then).
    virtual bool write(long long index, const TestedResult& tested) = 0;

    // The three tests, in this order: R type exactly `type` (no coercion),
    // length `length`, no attributes. Only inside an unwind-protected region
    // (see AttributeTest::inRegion), with value protected: the tests are made
    // where the R function returned the value, in the region that called it.
    static TestedResult test(SEXP value, int type, long long length, const AttributeTest& attributes) {
        if (TYPEOF(value) != type || Rf_xlength(value) != R_xlen_t(length) || attributes.inRegion(value))
            return TestedResult(value);
        return TestedResult(value, type, length);
    }

protected:
    VectorSink(int rtype, long long resultLength) : rtype(rtype), resultLength(resultLength) {}

    const int rtype;
    const long long resultLength;
};

// One R vector of type RTYPE (logical, integer, double or complex) holding
// result i at [i * resultLength, (i + 1) * resultLength). It takes values of
// its type and length without attributes.
template <int RTYPE>
class TypedSink final : public VectorSink {
public:
    TypedSink(long long resultLength, long long sliceCount);

    bool write(long long index, const TestedResult& tested) override;
    SEXP finish() override { return buffer; }
    SEXP element(long long index) const override;

private:
    Rcpp::Vector<RTYPE> buffer;
};

// One slot per slice, every result stored as the function returned it.
class ListSink final : public Sink {
public:
    explicit ListSink(long long sliceCount);

    // Stores value unchanged, with its attributes; it never refuses one.
    void write(long long index, SEXP value);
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
//
// Each result is first tested, inside the region that called the R function
// (test), and then collected outside it (collect), where collecting may
// allocate and throw.
class ResultCollection {
public:
    ResultCollection(long long sliceCount, bool simplify);

    // Only inside an unwind-protected region, with `result` protected: the
    // typed collector's tests for the next result, or for the first result
    // (of an atomic type and at least one element, with simplify) the same
    // tests for its own type and length. No test while the results form a
    // list or cannot form one vector.
    TestedResult test(SEXP result) const {
        if (list || !attributes) return TestedResult(result);
        if (typed) return typed->test(result, *attributes);
        return testFirst(result);
    }

    // Result `index` (0-based within the call, in order) as test() returned
    // it; its value must be protected by the caller.
    void collect(long long index, const TestedResult& tested);

    // list(values, elementLength, isList); an empty list when nothing was
    // collected.
    Rcpp::List finish();

private:
    TestedResult testFirst(SEXP result) const;

    long long sliceCount;
    // Made only where results may form one vector: with simplify, for a
    // call of at least one slice.
    std::optional<AttributeTest> attributes;
    std::unique_ptr<VectorSink> typed;
    std::unique_ptr<ListSink> list;
};

} // namespace kavra
