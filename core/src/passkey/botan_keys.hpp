#pragma once
// The passkey keys as the crypto library's key objects, for the files that sign, convert and
// generate. Only .cpp files of this folder include it.

#include <array>
#include <cstdint>
#include <memory>

#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/ed25519.h>
#include <botan/rsa.h>

#include "passkey/passkey_key.hpp"

namespace tarnwick::passkey {

const Botan::EC_Group& p256();

// The random source of the library's blinding (scalar multiplications, RSA): the operating
// system's. Its failure stops the program, as every failure of the system's random source does;
// the draws that make keys go through the caller's source instead.
Botan::RandomNumberGenerator& blinding_random();

std::unique_ptr<Botan::ECDSA_PrivateKey> ecdsa_key(const Es256Key& key);
std::unique_ptr<Botan::Ed25519_PrivateKey> ed25519_key(const EdDsaKey& key);

// Big-endian magnitude of a number into wiping storage (no leading zeros; 0 gives no bytes).
kdbxmill::SecretBytes magnitude_of(const Botan::BigInt& number);
// The same padded on the left to `width` bytes.
kdbxmill::SecretBytes fixed_width(const Botan::BigInt& number, std::size_t width);

}  // namespace tarnwick::passkey
