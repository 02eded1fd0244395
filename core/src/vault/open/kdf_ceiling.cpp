/*
 * Decides whether the key derivation a file asks for costs too much next to the open database's,
 * and words the reason when it does. The kinds of the two configurations pick the limits, which
 * are then compared as plain numbers; no key is derived here.
 */
#include "vault/open/kdf_ceiling.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

namespace tarnwick::vault {

namespace {

using kdbxmill::AesKdfConfig;
using kdbxmill::Argon2KdfConfig;

constexpr std::uint64_t factor = 4;
constexpr std::uint64_t argon2_iterations_cap = 40;
constexpr std::uint64_t argon2_memory_cap = 268'435'456;  // 256 MiB
constexpr std::uint64_t aes_rounds_cap = 240'000'000;

// `factor` times the open database's value; none when that does not fit in 64 bits.
std::optional<std::uint64_t> scaled(std::uint64_t open)
{
    // Dividing first finds the overflow without causing it: the greatest value let through is 2^62
    // - 1, whose product is 2^64 - 4.
    if (open > std::numeric_limits<std::uint64_t>::max() / factor)
        return std::nullopt;
    return open * factor;
}

std::optional<std::string> over(std::string_view what, std::uint64_t value, std::optional<std::uint64_t> limit)
{
    // The limit itself is allowed: with 10 iterations in the open database, 40 pass and 41 do not.
    if (!limit || value <= *limit)
        return std::nullopt;
    return fmt::format("{} of {} is more than the {} allowed", what, value, *limit);
}

}  // namespace

std::optional<std::string> kdf_over_ceiling(const kdbxmill::KdfConfig& file, const kdbxmill::KdfConfig& open)
{
    const auto* open_argon2 = std::get_if<Argon2KdfConfig>(&open);
    const auto* open_aes = std::get_if<AesKdfConfig>(&open);
    if (const auto* aes = std::get_if<AesKdfConfig>(&file))
        return over("AES-KDF rounds", aes->rounds, open_aes ? scaled(open_aes->rounds) : aes_rounds_cap);
    // std::get throws for any other alternative, so a further kind of derivation would need its
    // own branch above.
    const auto& argon2 = std::get<Argon2KdfConfig>(file);
    const std::optional<std::uint64_t> iterations = open_argon2 ? scaled(open_argon2->iterations) : argon2_iterations_cap;
    const std::optional<std::uint64_t> memory = open_argon2 ? scaled(open_argon2->memory) : argon2_memory_cap;
    // When both values are over, only the iterations are named.
    if (auto reason = over("Argon2 iterations", argon2.iterations, iterations))
        return reason;
    return over("Argon2 memory (bytes)", argon2.memory, memory);
}

}  // namespace tarnwick::vault
