// Argon2 for the KDF: our own checks run first, in a fixed order, so every out-of-range setting
// gives our error before the derivation is asked.

#include "format/crypto/argon2/argon2.hpp"
#include "format/crypto/kdf_kinds.hpp"

namespace kdbxmill {

namespace {

constexpr std::uint64_t max_u32 = 0xFFFFFFFF;

bool parameters_in_range(const Argon2KdfConfig& config, std::size_t salt_length)
{
    const std::uint64_t kib = config.memory / 1024;
    return config.memory < (std::uint64_t{1} << 42) &&
           config.iterations >= 1 && config.iterations <= max_u32 &&
           config.parallelism >= 1 && config.parallelism <= 0xFFFFFF &&
           config.memory >= 8192 &&
           kib >= std::uint64_t{8} * config.parallelism &&
           salt_length >= 8 && salt_length <= max_u32;
}

}  // namespace

Result<SecretKey32, CryptographyError> Argon2Kdf::transform_key(std::span<const std::uint8_t, 32> composite) const
{
    if (!parameters_in_range(config_, seed_.size()))
        return fail(CryptographyError::Argon2Params);

    // The KDBX 4 reader admits only the two published versions; a configuration built otherwise
    // gets the same answer as any other setting the derivation cannot honour.
    if (config_.version != 0x10 && config_.version != 0x13)
        return fail(CryptographyError::Argon2Params);

    const argon2::Parameters parameters{
        .type = config_.variant == Argon2KdfConfig::Variant::D ? argon2::Type::D : argon2::Type::ID,
        .version = config_.version,
        .memory_kib = static_cast<std::uint32_t>(config_.memory / 1024),
        .iterations = static_cast<std::uint32_t>(config_.iterations),
        .lanes = config_.parallelism,
    };
    SecretKey32 tag;
    // Past our checks the derivation only fails when the memory cannot be had: settings this
    // machine cannot honour.
    TRY(argon2::hash(parameters, {.password = composite, .salt = seed_, .secret = {}, .associated_data = {}}, tag.span()));
    return tag;
}

}  // namespace kdbxmill
