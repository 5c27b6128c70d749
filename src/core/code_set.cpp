/*
 * Builds the message of the internal error that withCode raises for a code it cannot dispatch.
 */
#include "core/code_set.h"

#include "core/failure.h"

namespace kavra {
namespace detail {

void failCode(const char* label, const char* const* names, int count, int dispatched, int code) {
    const std::string number = std::to_string(code);
    // Since dispatched is at least 1, a negative code never indexes names.
    if (code >= dispatched && code < count)
        failInternal(std::string("the ") + label + " \"" + names[code] + "\" (code " + number +
                     ") has no instance here");
    failInternal(std::string("unknown ") + label + " code " + number);
}

} // namespace detail
} // namespace kavra
