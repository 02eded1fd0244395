#pragma once
// The file digests recorded for databases: SHA-256 as 64 lowercase hexadecimal digits.

#include <cstdint>
#include <span>
#include <string>

namespace tarnwick::store {

std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::store
