/*
 * Builds the KDF that matches the alternative held by the settings variant.
 */
#include "format/crypto/kdf_kinds.hpp"

namespace kdbxmill {

std::unique_ptr<Kdf> kdf_from_config(const KdfConfig& config, std::span<const std::uint8_t> seed)
{
    if (const auto* aes = std::get_if<AesKdfConfig>(&config))
        return std::make_unique<AesKdf>(seed, aes->rounds);
    // Only two alternatives exist, so Argon2 is left.
    return std::make_unique<Argon2Kdf>(seed, std::get<Argon2KdfConfig>(config));
}

}  // namespace kdbxmill
