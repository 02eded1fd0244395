#pragma once
// The extension's Node client ends its run with a line "report <JSON>" on its standard error: the
// replies it saw, for the test to check.

#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::testing {

// The last such line's JSON; null when there is none, discarded when it does not parse.
inline nlohmann::json extension_report(const std::string& errors)
{
    const std::size_t at = errors.rfind("report ");
    if (at == std::string::npos)
        return nullptr;
    const std::size_t end = errors.find('\n', at);
    return nlohmann::json::parse(errors.substr(at + 7, end - at - 7), nullptr, false);
}

}  // namespace tarnwick::testing
