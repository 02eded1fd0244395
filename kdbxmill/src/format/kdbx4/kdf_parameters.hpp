#pragma once
// The KDF parameters dictionary of the outer header, to and from a KdfConfig and its seed.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "format/database_config.hpp"
#include "format/kdbx4/errors.hpp"
#include "format/variant_dictionary.hpp"
#include "util/result.hpp"

namespace kdbxmill {

struct KdfParameters {
    KdfConfig kdf;
    std::vector<std::uint8_t> seed;
};

// AES-KDF rounds past what any file may ask for (2^32), which would hold an open for hours: the
// KDBX 3.1 and KDB readers refuse them with the KDBX 4 reader's own error.
std::optional<KdfConfigError> aes_kdf_rounds_over_limit(std::uint64_t rounds);

// The keys of the function named by "$UUID", fetched in a fixed order, then the limits a file
// may ask for, checked in a fixed order; the first failure wins.
Result<KdfParameters, KdfConfigError> kdf_parameters_from_dictionary(const VariantDictionary& dictionary);
// AES-KDF is always written under its first UUID.
VariantDictionary kdf_parameters_dictionary(const KdfConfig& kdf, std::span<const std::uint8_t> seed);

}  // namespace kdbxmill
