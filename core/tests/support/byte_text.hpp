#pragma once
// Bytes and text in the tests' expectations: a text's bytes as the readers take them, without a
// copy (valid as long as the text is), and bytes read back as text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::testing {

inline std::span<const std::uint8_t> byte_span(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string text_of_bytes(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace tarnwick::testing
