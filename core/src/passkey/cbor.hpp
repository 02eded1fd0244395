#pragma once
// The few CBOR items the authenticator writes (COSE keys, the attestation object): integers,
// byte and text strings and map headers, each with the shortest head.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::passkey::cbor {

void append_int(std::vector<std::uint8_t>& out, std::int64_t value);
void append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);
void append_text(std::vector<std::uint8_t>& out, std::string_view text);
// The head of a map of `pairs` entries; the caller appends the keys and values.
void append_map(std::vector<std::uint8_t>& out, std::uint64_t pairs);

}  // namespace tarnwick::passkey::cbor
