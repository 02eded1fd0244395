#pragma once
// The error idiom of the library: fallible functions return Result<T, E>, and TRY unwraps a
// result or returns its error from the enclosing function, so the happy path reads straight down.

#include <expected>
#include <utility>

namespace kdbxmill {

template <class T, class E>
using Result = std::expected<T, E>;

// Shorthand for building the error side of a Result.
template <class E>
[[nodiscard]] constexpr std::unexpected<std::decay_t<E>> fail(E&& error)
{
    return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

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
