#pragma once
// The file settings a Database came from, kept with it and used again when it is saved.

#include <cstdint>
#include <optional>
#include <variant>

#include "format/variant_dictionary.hpp"

namespace kdbxmill {

// Each enumerator's value is its tag (its position in declaration order).
enum class OuterCipherConfig : std::uint8_t { AES256 = 0, Twofish = 1, ChaCha20 = 2 };
enum class InnerCipherConfig : std::uint8_t { Plain = 0, Salsa20 = 1, ChaCha20 = 2 };
enum class CompressionConfig : std::uint8_t { None = 0, GZip = 1 };

struct DatabaseVersion {
    enum class Format : std::uint8_t { KDB, KDB3, KDB4 };
    Format format = Format::KDB4;
    std::uint16_t number = 1;  // the minor version (KDB3, KDB4) or KDB's header version

    static DatabaseVersion kdb(std::uint16_t n) { return {Format::KDB, n}; }
    static DatabaseVersion kdb3(std::uint16_t minor) { return {Format::KDB3, minor}; }
    static DatabaseVersion kdb4(std::uint16_t minor) { return {Format::KDB4, minor}; }
    friend bool operator==(const DatabaseVersion&, const DatabaseVersion&) = default;
};

struct AesKdfConfig {
    std::uint64_t rounds = 0;
    friend bool operator==(const AesKdfConfig&, const AesKdfConfig&) = default;
};

struct Argon2KdfConfig {
    enum class Variant : std::uint8_t { D, ID };
    Variant variant = Variant::D;
    std::uint64_t memory = 0;      // bytes
    std::uint64_t iterations = 0;
    std::uint32_t parallelism = 0;
    std::uint32_t version = 0x13;  // 0x10 or 0x13
    friend bool operator==(const Argon2KdfConfig&, const Argon2KdfConfig&) = default;
};

// KdfConfig's variants in declaration order: Aes, Argon2 (d), Argon2id — the latter two share one
// record told apart by its variant field.
using KdfConfig = std::variant<AesKdfConfig, Argon2KdfConfig>;

struct DatabaseConfig {
    DatabaseVersion version = DatabaseVersion::kdb4(1);
    OuterCipherConfig outer_cipher = OuterCipherConfig::AES256;
    CompressionConfig compression = CompressionConfig::GZip;
    InnerCipherConfig inner_cipher = InnerCipherConfig::ChaCha20;
    KdfConfig kdf = Argon2KdfConfig{Argon2KdfConfig::Variant::ID, 64 * 1024 * 1024, 10, 2, 0x13};
    std::optional<VariantDictionary> public_custom_data;

    friend bool operator==(const DatabaseConfig&, const DatabaseConfig&) = default;
};

}  // namespace kdbxmill
