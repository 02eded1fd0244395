#pragma once
// The error idiom of the library: fallible functions return Result<T, E>, and TRY unwraps a
// result or returns its error from the enclosing function, so the happy path reads straight down.
// Result is std::expected marked [[nodiscard]] (g++ 12's std::expected is not), so a result
// dropped on the floor is a warning: handle it, TRY it, MUST it, or cast it to void with a reason.

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "util/panic.hpp"

namespace kdbxmill {

template <class T, class E>
class [[nodiscard]] Result : public std::expected<T, E> {
public:
    using std::expected<T, E>::expected;
    using Base = std::expected<T, E>;

    // g++ 12's expected<void, E>() value-initializes the member that stands for the value, which
    // zeroes the whole union with the error's room: a store of the error's size on every success
    // (`return {}`), paid millions of times by the document's readers. In place, it costs a flag.
    constexpr Result()
        requires std::is_void_v<T>
        : Base(std::in_place)
    {
    }

    // The monadic members of std::expected give back a plain std::expected; it becomes a Result.
    constexpr Result(const Base& other) : Base(other) {}
    constexpr Result(Base&& other) : Base(std::move(other)) {}
};

// Shorthand for building the error side of a Result.
template <class E>
[[nodiscard]] constexpr std::unexpected<std::decay_t<E>> fail(E&& error)
{
    return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

namespace detail {

// MUST's failure: the call was held to be one that cannot fail, so this is a broken invariant.
template <class E>
[[noreturn]] void must_failed(const E& error, const char* expression)
{
    std::string text = "a call that cannot fail failed: ";
    text += expression;
    if constexpr (requires { error.message(); }) {
        text += ": ";
        text += std::string_view(error.message());
    }
    panic(text);
}

}  // namespace detail

}  // namespace kdbxmill

// TRY(expr): evaluates a Result; on error returns it (converted to the enclosing function's error
// type), otherwise yields the value (nothing for Result<void, E>).
#define TRY(...)                                                               \
    ({                                                                         \
        auto&& kdbxmill_try_result_ = (__VA_ARGS__);                           \
        if (!kdbxmill_try_result_.has_value()) [[unlikely]]                    \
            return std::unexpected(std::move(kdbxmill_try_result_).error());   \
        std::move(kdbxmill_try_result_).value();                               \
    })

// TRY_WITH(expr, wrap): as TRY, but the error is passed through wrap(error) first, so a layer can
// put the inner error into one of its own variants.
#define TRY_WITH(expr, ...)                                                    \
    ({                                                                         \
        auto&& kdbxmill_try_result_ = (expr);                                  \
        if (!kdbxmill_try_result_.has_value()) [[unlikely]]                    \
            return std::unexpected(                                            \
                (__VA_ARGS__)(std::move(kdbxmill_try_result_).error()));       \
        std::move(kdbxmill_try_result_).value();                               \
    })

// MUST(expr): for a call that cannot fail where it is made (its inputs are known good); yields the
// value like TRY, and if it fails after all, ends the program with the error's text.
#define MUST(...)                                                              \
    ({                                                                         \
        auto&& kdbxmill_must_result_ = (__VA_ARGS__);                          \
        if (!kdbxmill_must_result_.has_value()) [[unlikely]]                   \
            ::kdbxmill::detail::must_failed(kdbxmill_must_result_.error(),     \
                                            #__VA_ARGS__);                     \
        std::move(kdbxmill_must_result_).value();                              \
    })
