// Working on packed images in place of R vectors: unpacking (in view order
// under a layout), single element reads and assignments, and summaries.
#include "core/array_model.h"
#include "storage/arguments.h"
#include "storage/formats.h"
#include "storage/routines.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace kavra;

namespace {

// `data` and `out` are different vectors: the loop vectorises.
template <NarrowType Type, bool Scaled>
void unpackPlain(const uint8_t* data, double* out, uint64_t n, double slope, double intercept) {
#pragma omp simd
    for (uint64_t k = 0; k < n; ++k) out[k] = readNarrow<Type, Scaled>(data, k, slope, intercept);
}

// View order: runs along the first view axis (merged with the axes that
// continue it) step the storage offset by one constant stride.
template <NarrowType Type, bool Scaled>
void unpackView(const uint8_t* data, double* out, const ViewMap& map, double slope, double intercept) {
    OffsetWalker walker = coalescedWalker(map.dim, map.viewToStorage);
    // The output is filled without gaps in view order, while the offsets jump about in storage;
    // next moves on by each run's length to keep the two in step.
    double* next = out;
    walker.forRuns(walker.total, [&](int64_t offset, int64_t stride, uint64_t length) {
        // Positions stay signed until the final index is formed, so a negative stride works too:
        // first = 9 with stride -1 and length 3 reads elements 9, 8 and 7.
        const int64_t first = map.storageBase + offset;
        // A run contiguous in storage goes to the vectorised loop. That loop counts from element
        // 0, so the data pointer is moved by bytes: first = 10 in an int16 image skips 20 bytes.
        if (stride == 1) {
            unpackPlain<Type, Scaled>(data + uint64_t(first) * sizeof(typename NarrowTraits<Type>::Stored), next,
                                      length, slope, intercept);
        } else {
            for (uint64_t t = 0; t < length; ++t)
                next[t] = readNarrow<Type, Scaled>(data, uint64_t(first + int64_t(t) * stride), slope, intercept);
        }
        next += length;
    });
}

// The extremes start at opposite infinities so that the first present value replaces both. With
// count at 0 they mean nothing, and narrowSummary puts NA in their place.
struct Summary {
    double sum = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    uint64_t count = 0;
    bool sawMissing = false;
};

// Gathers the statistics of the present values and only records that a missing one was met;
// whether it spoils the result is decided in narrowSummary. An integer element can count as
// missing too, when a NaN slope or intercept makes its value NaN.
template <NarrowType Type, bool Scaled>
Summary summarise(const uint8_t* data, uint64_t n, double slope, double intercept) {
    Summary s;
    for (uint64_t i = 0; i < n; ++i) {
        const double v = readNarrow<Type, Scaled>(data, i, slope, intercept);
        if (std::isnan(v)) {
            s.sawMissing = true;
            continue;
        }
        // A plain running sum, in storage order.
        s.sum += v;
        if (v < s.min) s.min = v;
        if (v > s.max) s.max = v;
        ++s.count;
    }
    return s;
}

} // namespace

Rcpp::NumericVector unpackNarrow(Rcpp::RawVector data, std::string type, double size, double slope, double intercept,
                                 SEXP dim, SEXP layout) {
    const NarrowType code = narrowTypeFromName(type);
    const uint64_t n = packedCount(data, code, type, size);
    // Every element is written, and the first writes need no zero fill.
    Rcpp::NumericVector out = uninitializedVector<REALSXP>(n);
    const uint8_t* bytes = RAW(data);
    double* values = REAL(out);
    const NarrowScaling scaling(slope, intercept);
    // View order needs both a layout and dimensions. A NULL or zero-length layout, or NULL
    // dimensions, gives the values in storage order.
    const bool inViewOrder = !(Rf_isNull(layout) || Rf_xlength(layout) == 0) && !Rf_isNull(dim);
    if (inViewOrder) {
        const Layout layoutVector = layoutFrom(layout);
        const Rcpp::IntegerVector extents(dim);
        const ViewMap map(extentsFrom(extents), layoutVector);
        // The output holds n values but the view loop writes as many as the map describes, so the
        // two must agree before anything is written.
        if (map.size() != n) Rcpp::stop("Dimensions do not match the number of values");
        // Type and scaling are settled here once, which leaves the element loops free of branches
        // on either.
        withNarrowType(code, [&](auto narrow) {
            withScaling(scaling.isScaled, [&](auto scaled) {
                unpackView<decltype(narrow)::value, decltype(scaled)::value>(bytes, values, map, slope, intercept);
            });
        });
    } else {
        withNarrowType(code, [&](auto narrow) {
            withScaling(scaling.isScaled, [&](auto scaled) {
                unpackPlain<decltype(narrow)::value, decltype(scaled)::value>(bytes, values, n, slope, intercept);
            });
        });
    }
    return out;
}

// Reads single elements without unpacking the image. Results follow the order of the indices, and
// a repeated index repeats its value.
Rcpp::NumericVector narrowElements(Rcpp::RawVector data, std::string type, double size, Rcpp::NumericVector indices,
                                   double slope, double intercept) {
    const NarrowType code = narrowTypeFromName(type);
    const uint64_t n = packedCount(data, code, type, size);
    const uint64_t count = uint64_t(indices.size());
    Rcpp::NumericVector out = uninitializedVector<REALSXP>(count);
    const uint8_t* bytes = RAW(data);
    const double* at = REAL(indices);
    double* values = REAL(out);
    withNarrowType(code, [&](auto narrow) {
        withScaling(isScaling(slope, intercept), [&](auto scaled) {
            for (uint64_t j = 0; j < count; ++j)
                values[j] = readNarrow<decltype(narrow)::value, decltype(scaled)::value>(
                    bytes, indexArgument(at[j], n, j), slope, intercept);
        });
    });
    return out;
}

// Assignments are made in index order, so the last value wins when an index occurs twice. Each
// value is checked just before it is written.
Rcpp::RawVector narrowAssign(Rcpp::RawVector data, std::string type, double size, Rcpp::NumericVector indices,
                             Rcpp::NumericVector replacement, double slope, double intercept) {
    const NarrowType code = narrowTypeFromName(type);
    // The loop below takes its count from the indices and reads the replacement at the same
    // positions, so unequal lengths would read past the shorter vector.
    if (replacement.size() != indices.size()) Rcpp::stop("There must be one value for each index");
    const uint64_t n = packedCount(data, code, type, size);
    // A new copy, attributes included: the argument is never changed, and a
    // failure part way drops the copy with whatever was assigned so far.
    const uint64_t bytes = uint64_t(data.size());
    Rcpp::RawVector result = uninitializedVector<RAWSXP>(bytes);
    // The guard keeps memcpy away from the data pointer of an empty vector, which need not be a
    // valid address.
    if (bytes > 0) std::memcpy(RAW(result), RAW(data), bytes);
    // Copying attributes allocates and may raise an R error, which would jump over C++
    // destructors; unwindProtect lets the stack unwind first. The callback has to return an R
    // object, hence the NULL.
    Rcpp::unwindProtect([&] {
        DUPLICATE_ATTRIB(result, data);
        return R_NilValue;
    });
    uint8_t* out = RAW(result);
    const uint64_t count = uint64_t(indices.size());
    const double* at = REAL(indices);
    const double* with = REAL(replacement);
    withNarrowType(code, [&](auto narrow) {
        constexpr NarrowType Type = decltype(narrow)::value;
        for (uint64_t j = 0; j < count; ++j) {
            const uint64_t k = indexArgument(at[j], n, j);
            const double y = with[j];
            typename NarrowTraits<Type>::Stored element;
            // True for NA as well as NaN, so float32 stores both as the same quiet NaN and the
            // difference is lost.
            if (std::isnan(y)) {
                if constexpr (Type != NarrowType::Float32)
                    Rcpp::stop("Missing values cannot be stored in a packed image of type %s", type);
                element = missingElement<Type>();
            } else if (!assignElement<Type>(y, slope, intercept, element)) {
                Rcpp::stop("The value %g cannot be stored in a packed image of type %s with its current scaling; "
                           "use asDense(), or repack it with asPacked()",
                           y, type);
            }
            writeNarrow<Type>(out, k, element);
        }
    });
    return result;
}

Rcpp::List narrowSummary(Rcpp::RawVector data, std::string type, double size, double slope, double intercept,
                         bool naRm) {
    const NarrowType code = narrowTypeFromName(type);
    const uint64_t n = packedCount(data, code, type, size);
    const uint8_t* bytes = RAW(data);
    const Summary s = withNarrowType(code, [&](auto narrow) {
        return withScaling(isScaling(slope, intercept), [&](auto scaled) {
            return summarise<decltype(narrow)::value, decltype(scaled)::value>(bytes, n, slope, intercept);
        });
    });
    // The mean starts as NA and is replaced only when there are present values to average and no
    // missing value blocks the result.
    double sum = s.sum, min = s.min, max = s.max, mean = NA_REAL;
    // For the values 1, NaN and 3, naRm = false makes sum, min, max and mean NA, while naRm = true
    // gives 4, 1, 3 and 2. The count is 2 and missing is true either way.
    if (s.sawMissing && !naRm) {
        sum = min = max = NA_REAL;
    } else if (s.count > 0) {
        mean = s.sum / double(s.count);
    } else {
        // Reached for an empty image, or for one with only missing values under naRm: the sum is
        // 0, and NA replaces the starting infinities.
        sum = 0;
        min = max = NA_REAL;
    }
    return Rcpp::List::create(Rcpp::Named("sum") = sum, Rcpp::Named("min") = min, Rcpp::Named("max") = max,
                              Rcpp::Named("mean") = mean, Rcpp::Named("count") = double(s.count),
                              Rcpp::Named("missing") = s.sawMissing);
}
