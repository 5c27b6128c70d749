// Code sets: the enumerations that a routine turns into a template argument
// once per call (the stored types, the narrow types, the reductions).
//
// Each set is written as one X-macro list, X(Code, "name", ...) in code
// order, and everything else comes from it: KAVRA_CODE_SET makes the
// enumeration (codes 0, 1, ... in list order) and its CodeSet with the
// names, and so the count, the name lookup and the dispatch.
// A code is added by adding its line; a table that follows the codes
// without being made from the list (an element tuple, say) is checked
// against the count and the names where it is defined.
//
// The codes are the library's own. None of them reaches R or stored bytes:
// R passes the names, which are looked up once per call, and the codes live
// only inside that call.
#pragma once

#include <iterator>
#include <string>
#include <type_traits>

namespace kavra {

// The code and the name of one line of a list. A line may carry more
// after its name; the variadic part always holds the name, so that every
// use is standard C++17 whatever the line's length.
#define KAVRA_CODE_ENUMERATOR(code, ...) code,
#define KAVRA_CODE_NAME(code, ...) KAVRA_CODE_FIRST(__VA_ARGS__, ),
#define KAVRA_CODE_FIRST(first, ...) first

// What a set says of its codes: label, what a code is (for messages), and
// names, by code.
template <typename Enum>
struct CodeSet;

// Declares, in namespace kavra, the enumeration Enum with the codes of the
// X-macro LIST and its CodeSet.
#define KAVRA_CODE_SET(Enum, what, LIST)                                \
    enum class Enum : int { LIST(KAVRA_CODE_ENUMERATOR) };              \
    template <>                                                         \
    struct CodeSet<Enum> {                                              \
        static constexpr const char* label = what;                      \
        static constexpr const char* names[] = {LIST(KAVRA_CODE_NAME)}; \
    }

// The number of codes of a set: 0 to codeCount - 1.
template <typename Enum>
constexpr int codeCount = int(std::size(CodeSet<Enum>::names));

// The code of a name, or -1: names are matched exactly and case-sensitively.
template <typename Enum>
int codeOf(const std::string& name) {
    for (int code = 0; code < codeCount<Enum>; ++code)
        if (name == CodeSet<Enum>::names[code]) return code;
    return -1;
}

namespace detail {

[[noreturn]] void failCode(const char* label, const char* const* names, int count, int dispatched, int code);

template <typename Enum, int Code, int Count, typename Fn, typename Otherwise>
decltype(auto) dispatchCode(int code, Fn& fn, Otherwise& otherwise) {
    if constexpr (Code == Count) {
        (void)code;
        (void)fn;
        return otherwise();
    } else {
        if (code == Code) return fn(std::integral_constant<Enum, Enum(Code)>());
        return dispatchCode<Enum, Code + 1, Count>(code, fn, otherwise);
    }
}

} // namespace detail

// Calls fn with std::integral_constant<Enum, code> when code is one of the
// first Count codes of its set (all of them by default), and otherwise()
// for any other value: no value can run the instance of another code. It
// throws nothing of its own, so worker threads use it, with an otherwise
// that takes the generic runtime path (or does nothing), for codes that R's
// thread has already dispatched with withCode.
template <typename Enum, int Count = codeCount<Enum>, typename Fn, typename Otherwise>
decltype(auto) withCodeOr(Enum code, Fn&& fn, Otherwise&& otherwise) {
    static_assert(Count >= 1 && Count <= codeCount<Enum>, "the dispatched codes are a leading part of the set");
    return detail::dispatchCode<Enum, 0, Count>(int(code), fn, otherwise);
}

// The same, for R's thread: any other value is an internal error, thrown as
// std::logic_error with a message that names the set and the code.
template <typename Enum, int Count = codeCount<Enum>, typename Fn>
decltype(auto) withCode(Enum code, Fn&& fn) {
    using Result = decltype(fn(std::integral_constant<Enum, Enum(0)>()));
    return withCodeOr<Enum, Count>(code, fn, [code]() -> Result {
        detail::failCode(CodeSet<Enum>::label, CodeSet<Enum>::names, codeCount<Enum>, Count, int(code));
    });
}

} // namespace kavra
