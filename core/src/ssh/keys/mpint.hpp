#pragma once
// Numbers of RSA keys: SSH mpints read as unsigned big integers, and big integers written back
// as mpint contents (a zero byte in front when the top bit is set).

#include <botan/bigint.h>

#include <string>

#include "ssh/keys/ssh_wire.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::ssh {

inline constexpr std::string_view negative_component_text = "the RSA key has a negative component";

// Empty or a single zero byte is zero; a set top bit is negative (the text above); one leading
// zero byte is the sign padding, further ones are accepted.
kdbxmill::Result<Botan::BigInt, std::string> mpint_to_biguint(ByteView mpint);

// The contents of the mpint for a non-negative number, in a secret buffer.
kdbxmill::SecretBytes biguint_to_mpint(const Botan::BigInt& value);

// The big-endian magnitude without leading zeros (empty for zero).
Bytes biguint_magnitude(const Botan::BigInt& value);

}  // namespace tarnwick::ssh
