#pragma once
// The UUIDs that name the outer ciphers in KDBX headers (3.1 and 4 alike).

#include <cstdint>
#include <optional>
#include <span>

#include "format/database_config.hpp"

namespace kdbxmill {

// None for data of any other value or length.
std::optional<OuterCipherConfig> outer_cipher_from_id(std::span<const std::uint8_t> id);
std::span<const std::uint8_t, 16> outer_cipher_id(OuterCipherConfig cipher);

}  // namespace kdbxmill
