#include "core/array_model.h"
#include "geometry/routines.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

Rcpp::List parallelInfo() {
    return Rcpp::List::create(Rcpp::Named("backend") = "openmp", Rcpp::Named("available") = true);
}

std::string dataAddress(Rcpp::RObject data) {
    // Only vectors have a data block; asking R for the data of anything else
    // is undefined.
    switch (TYPEOF(data)) {
    case LGLSXP: case INTSXP: case REALSXP: case CPLXSXP: case STRSXP:
    case VECSXP: case EXPRSXP: case RAWSXP:
        break;
    default:
        Rcpp::stop("An object of type '%s' has no vector data", Rf_type2char(TYPEOF(data)));
    }
    // "%p" would add a 0x prefix and drop leading zeros: print the address
    // as a pointer-wide unsigned number instead.
    char text[32];
    std::snprintf(text, sizeof text, "%016" PRIxPTR, reinterpret_cast<uintptr_t>(DATAPTR_RO(data)));
    return text;
}

SEXP chunkPartition(double nItems, int threads) {
    if (!kavra::truncatesToCount(nItems))
        Rcpp::stop("The number of items must be a count between 0 and 2^64");
    const uint64_t n = nItems > 0 ? uint64_t(nItems) : 0;
    return Rcpp::NumericVector::create(double(kavra::chunkCount(n, threads, 1)));
}
