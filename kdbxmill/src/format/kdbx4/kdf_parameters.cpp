/*
 * Translates between the key derivation dictionary of a KDBX 4 header and a typed configuration
 * with its seed. On reading, the "$UUID" entry selects the AES or the Argon2 branch, which fetches
 * its typed entries and holds them to the ceilings below before it builds a result. On writing,
 * the same entries are produced with no ceiling applied, so a caller that must not store
 * unreadable settings has to pass the dictionary back through the reader, as the save does.
 */
#include "format/kdbx4/kdf_parameters.hpp"

#include <array>
#include <optional>

#include "format/kdbx4/variant_dictionary_codec.hpp"

namespace kdbxmill {

namespace {

using Uuid16 = std::array<std::uint8_t, 16>;
using Variant = Argon2KdfConfig::Variant;

constexpr Uuid16 aes_kdf_uuid{0xC9, 0xD9, 0xF3, 0x9A, 0x62, 0x8A, 0x44, 0x60, 0xBF, 0x74, 0x0D, 0x08, 0xC1, 0x8A, 0x4F, 0xEA};
// Accepted on reading only: a file that carries it gets the identifier above when its settings are
// written again.
constexpr Uuid16 aes_kdf_legacy_uuid{0x7C, 0x02, 0xBB, 0x82, 0x79, 0xA7, 0x4A, 0xC0, 0x92, 0x7D, 0x11, 0x4A, 0x00, 0x64, 0x82, 0x38};
constexpr Uuid16 argon2d_uuid{0xEF, 0x63, 0x6D, 0xDF, 0x8C, 0x29, 0x44, 0x4B, 0x91, 0xF7, 0xA9, 0xA4, 0x03, 0xE3, 0x0A, 0x0C};
constexpr Uuid16 argon2id_uuid{0x9E, 0x29, 0x8B, 0x19, 0x56, 0xDB, 0x47, 0x73, 0xB2, 0x3D, 0xFC, 0x3E, 0xC6, 0xF0, 0xA1, 0xE6};

// The largest settings a file may ask for.
constexpr std::uint64_t max_rounds = std::uint64_t{1} << 32;
// Inclusive like the other ceilings: 1073741824 passes, 1073741825 is refused.
constexpr std::uint64_t max_memory = std::uint64_t{1} << 30;
constexpr std::uint64_t max_iterations = 1000;
constexpr std::uint64_t max_parallelism = 64;

KdfConfigError dictionary_error(VariantDictionaryError error)
{
    return KdfConfigError{KdfConfigError::Kind::Dictionary, 0, 0, {}, {}, std::move(error)};
}

// An empty result means that the value is acceptable. With a limit of 1000, the value 1000 passes
// and 1001 yields an error that carries both 1001 and 1000.
std::optional<KdfConfigError> over_limit(const char* name, std::uint64_t value, std::uint64_t limit)
{
    if (value <= limit)
        return std::nullopt;
    return KdfConfigError{KdfConfigError::Kind::LimitExceeded, value, limit, name, {}, {}};
}

Result<KdfParameters, KdfConfigError> aes_parameters(const VariantDictionary& d)
{
    // Each fetch returns at once on failure, so a dictionary faulty in both entries reports the
    // fault of "R".
    const auto rounds = TRY_WITH(variant_uint64(d, "R"), dictionary_error);
    const auto seed = TRY_WITH(variant_bytes(d, "S"), dictionary_error);
    if (auto error = aes_kdf_rounds_over_limit(rounds))
        return fail(*error);
    return KdfParameters{AesKdfConfig{rounds}, {seed.begin(), seed.end()}};
}

Result<KdfParameters, KdfConfigError> argon2_parameters(const VariantDictionary& d, Variant variant)
{
    const auto memory = TRY_WITH(variant_uint64(d, "M"), dictionary_error);
    const auto seed = TRY_WITH(variant_bytes(d, "S"), dictionary_error);
    const auto iterations = TRY_WITH(variant_uint64(d, "I"), dictionary_error);
    const auto parallelism = TRY_WITH(variant_uint32(d, "P"), dictionary_error);
    const auto version = TRY_WITH(variant_uint32(d, "V"), dictionary_error);
    // The scan follows the list, so 2^31 of memory together with 2000 iterations is reported as a
    // memory fault. The 32-bit parallelism is widened for the comparison.
    for (auto error : {over_limit("memory", memory, max_memory), over_limit("iterations", iterations, max_iterations),
                       over_limit("parallelism", parallelism, max_parallelism)})
        if (error)
            return fail(*error);
    // Argon2 1.0 and 1.3 in the algorithm's own numbering. The test follows the limits, so a file
    // failing both reports the limit.
    if (version != 0x10 && version != 0x13)
        return fail(KdfConfigError{KdfConfigError::Kind::InvalidKdfVersion, version, 0, {}, {}, {}});
    return KdfParameters{Argon2KdfConfig{variant, memory, iterations, parallelism, version}, {seed.begin(), seed.end()}};
}

bool same_uuid(std::span<const std::uint8_t> bytes, const Uuid16& uuid)
{
    // Both ends are given, so bytes of another length, even none, compare unequal and are not read
    // past their end.
    return std::equal(bytes.begin(), bytes.end(), uuid.begin(), uuid.end());
}

std::vector<std::uint8_t> bytes_of(const Uuid16& uuid)
{
    return {uuid.begin(), uuid.end()};
}

}  // namespace

std::optional<KdfConfigError> aes_kdf_rounds_over_limit(std::uint64_t rounds)
{
    return over_limit("rounds", rounds, max_rounds);
}

Result<KdfParameters, KdfConfigError> kdf_parameters_from_dictionary(const VariantDictionary& dictionary)
{
    const auto uuid = TRY_WITH(variant_bytes(dictionary, "$UUID"), dictionary_error);
    if (same_uuid(uuid, aes_kdf_uuid) || same_uuid(uuid, aes_kdf_legacy_uuid))
        return aes_parameters(dictionary);
    if (same_uuid(uuid, argon2d_uuid))
        return argon2_parameters(dictionary, Variant::D);
    if (same_uuid(uuid, argon2id_uuid))
        return argon2_parameters(dictionary, Variant::ID);
    return fail(KdfConfigError{KdfConfigError::Kind::InvalidKdfUuid, 0, 0, {}, {uuid.begin(), uuid.end()}, {}});
}

VariantDictionary kdf_parameters_dictionary(const KdfConfig& kdf, std::span<const std::uint8_t> seed)
{
    VariantDictionary d;
    d.emplace("S", VariantValue::bytes({seed.begin(), seed.end()}));
    if (const auto* aes = std::get_if<AesKdfConfig>(&kdf)) {
        d.emplace("$UUID", VariantValue::bytes(bytes_of(aes_kdf_uuid)));
        d.emplace("R", VariantValue::uint64(aes->rounds));
        return d;
    }
    // With AES ruled out this must be Argon2; std::get would throw for a further alternative,
    // which needs a branch of its own here.
    const auto& argon2 = std::get<Argon2KdfConfig>(kdf);
    d.emplace("$UUID", VariantValue::bytes(bytes_of(argon2.variant == Variant::D ? argon2d_uuid : argon2id_uuid)));
    d.emplace("M", VariantValue::uint64(argon2.memory));
    d.emplace("I", VariantValue::uint64(argon2.iterations));
    // The widths must match the getters in argon2_parameters: 32 bits for "P" and "V", 64 for "M"
    // and "I".
    d.emplace("P", VariantValue::uint32(argon2.parallelism));
    d.emplace("V", VariantValue::uint32(argon2.version));
    return d;
}

}  // namespace kdbxmill
