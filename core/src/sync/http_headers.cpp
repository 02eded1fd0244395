/*
 * Looks up response header fields by name in arrival order, so the earliest of several matching
 * fields wins.
 */
#include "sync/http_headers.hpp"

#include <algorithm>

namespace tarnwick::sync {

namespace {

// Folds A to Z only, whatever the locale.
char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<std::string_view> HttpHeaders::first(std::string_view name) const
{
    for (const auto& [field, value] : fields)
        if (std::ranges::equal(field, name, {}, ascii_lower, ascii_lower))
            return value;
    return std::nullopt;
}

}  // namespace tarnwick::sync
