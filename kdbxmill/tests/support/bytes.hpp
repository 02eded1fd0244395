#pragma once
// Byte-string helpers for tests: hex literals in, hex text out.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kdbxmill::testing {

// Hex digits, white space ignored; a malformed literal fails the calling test.
std::vector<std::uint8_t> hex(std::string_view digits);
std::string to_hex(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> bytes_of(std::string_view text);
void append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

}  // namespace kdbxmill::testing
