/*
 * Maps each kind of key error to its fixed display text; only trailing data adds a number, the
 * count of bytes left.
 */
#include "ssh/keys/key_error.hpp"

#include <fmt/format.h>

namespace tarnwick::ssh {

std::string KeyError::message() const
{
    switch (kind) {
    case Kind::AlgorithmUnknown: return "unknown algorithm";
    case Kind::FormatEncoding: return "format encoding error";
    case Kind::Length: return "length invalid";
    case Kind::TrailingData: return fmt::format("unexpected trailing data at end of message ({} bytes)", remaining);
    case Kind::CharacterEncoding: return "character encoding invalid";
    case Kind::Base64: return "Base64 encoding error";
    case Kind::Pem: return "PEM encoding error";
    case Kind::Crypto: return "cryptographic error";
    case Kind::PublicKey: return "public key is incorrect";
    case Kind::Encrypted: return "private key is encrypted";
    case Kind::Decrypted: return "private key is already decrypted";
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler can
    // warn when a new kind lacks its text.
    return "unknown key error";
}

}  // namespace tarnwick::ssh
