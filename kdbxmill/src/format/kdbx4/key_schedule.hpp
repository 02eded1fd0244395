#pragma once
// From the transformed key to the payload cipher key and the HMAC keys, and the checks of the
// header hash and header HMAC that stand between the outer header and the block stream.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "format/crypto/cryptography_error.hpp"
#include "format/keys/database_key.hpp"
#include "format/crypto/digest.hpp"
#include "format/kdbx4/outer_header.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

struct Kdbx4Keys {
    SecretKey32 cipher_key;     // SHA-256(master seed ‖ transformed key)
    SecretKey64 hmac_base_key;  // SHA-512(master seed ‖ transformed key ‖ 0x01)
};

Kdbx4Keys kdbx4_derive_keys(std::span<const std::uint8_t> master_seed, std::span<const std::uint8_t, 32> transformed_key);
// SHA-512(index as u64 ‖ HMAC base key).
SecretKey64 kdbx4_block_key(std::uint64_t index, std::span<const std::uint8_t, 64> hmac_base_key);
// The block key of index 2^64 - 1.
SecretKey64 kdbx4_header_hmac_key(std::span<const std::uint8_t, 64> hmac_base_key);
// HMAC-SHA-256 of the header bytes under the header HMAC key, as written after the header hash.
std::array<std::uint8_t, 32> kdbx4_header_hmac(std::span<const std::uint8_t> header, std::span<const std::uint8_t, 64> hmac_base_key);

struct Kdbx4UnlockError {
    struct UnexpectedEof {};
    struct HeaderHashMismatch {};
    // The key's own fault (no components, a combined composite key) or "Incorrect key" for a key
    // that does not fit; the key derivation's fault.
    std::variant<UnexpectedEof, HeaderHashMismatch, DatabaseKeyError, CryptographyError> fault;

    // "Unexpected end of file", "Header hash mismatch - the header may be corrupted", or the key's
    // or the cryptography error's own text.
    std::string message() const;
};

// The steps from a read outer header to the payload keys, in the order that keeps key work off
// damaged files: the file must hold the hash and HMAC; the header hash must match before the
// composite key and the key derivation are computed; then the header HMAC is checked in constant
// time, which is where a wrong key shows.
Result<Kdbx4Keys, Kdbx4UnlockError> kdbx4_unlock(std::span<const std::uint8_t> file, const Kdbx4OuterHeader& header,
                                                 const DatabaseKey& key);

}  // namespace kdbxmill
