#pragma once
// The header fields of one HTTP response, in the order they arrived.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::sync {

struct HttpHeaders {
    // Name and value; the value without the white space around it.
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the first field of that name, names compared without regard to case.
    std::optional<std::string_view> first(std::string_view name) const;
};

}  // namespace tarnwick::sync
