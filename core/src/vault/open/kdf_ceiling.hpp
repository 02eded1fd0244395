#pragma once
// How costly a key derivation a file from elsewhere (the server's copy of a database) may ask for
// before anything is derived: a bound relative to the open database's own derivation, with fixed
// caps when the two use different functions. A hostile copy asking for the most the file format
// allows would otherwise hold a sync pass for minutes.

#include <optional>
#include <string>

#include "format/database_file.hpp"

namespace tarnwick::vault {

// Within the ceiling when the file's derivation, against the open database's:
//   Argon2 against Argon2: iterations and memory each at most 4 times the open database's;
//   Argon2 against AES-KDF: at most 40 iterations and 256 MiB;
//   AES-KDF against AES-KDF: at most 4 times the rounds;
//   AES-KDF against Argon2: at most 240,000,000 rounds.
// A bound whose product does not fit in 64 bits is no bound. Answers why the file is over it, or
// none when it is within.
std::optional<std::string> kdf_over_ceiling(const kdbxmill::KdfConfig& file, const kdbxmill::KdfConfig& open);

}  // namespace tarnwick::vault
