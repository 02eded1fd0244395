#pragma once
// The key element of a key file: XML (version 2.0 hex data, or older base64 data), 64 hex
// characters, 32 raw bytes, or else the SHA-256 of the whole file. Every content yields an
// element; malformed key files fall back to the raw forms.

#include <cstdint>
#include <span>

#include "util/secret.hpp"

namespace kdbxmill {

SecretBytes key_file_element(std::span<const std::uint8_t> contents);

}  // namespace kdbxmill
