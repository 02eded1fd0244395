#pragma once
// The labels of one-time-code addresses: every byte but the unreserved characters of URIs
// (A-Z, a-z, 0-9, "-", ".", "_", "~") written as "%XX" with upper-case hex digits.

#include <string>
#include <string_view>

namespace tarnwick::vault {

std::string percent_encode(std::string_view text);

}  // namespace tarnwick::vault
