/*
 * Turns a storage type name into its code, which is the name's position in a fixed list ("uint8"
 * gives 1), and stops with an error on any other name.
 */
#include "storage/narrow_type.h"

namespace kavra {

NarrowType narrowTypeFromName(const std::string& name) {
    static const char* const names[] = {"int8", "uint8", "int16", "uint16", "int32", "float32"};
    for (int code = 0; code < 6; ++code)
        if (name == names[code]) return NarrowType(code);
    Rcpp::stop("Unknown storage type \"%s\"; expected int8, uint8, int16, uint16, int32 or float32", name);
}

} // namespace kavra
