#pragma once
// Building the key a database is opened with from what the user gave: a password and a key file.
// The key file's bytes are kept as they are; what they mean is decided when the composite key is
// computed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "format/database_file.hpp"
#include "system/file_ops.hpp"
#include "util/result.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// Where a key file's bytes come from.
class KeyFileSource {
public:
    struct None {};
    struct Path { std::filesystem::path path; };
    // Bytes the caller holds (in a secret buffer of its own); only viewed here.
    struct Bytes { std::span<const std::uint8_t> bytes; };

    static KeyFileSource none() { return KeyFileSource(None{}); }
    static KeyFileSource path(std::filesystem::path path) { return KeyFileSource(Path{std::move(path)}); }
    static KeyFileSource bytes(std::span<const std::uint8_t> bytes) { return KeyFileSource(Bytes{bytes}); }

    const std::variant<None, Path, Bytes>& value() const { return value_; }

private:
    // Built in place: moving a whole variant in makes g++ 12 warn of the inactive members.
    template <class Kind>
    explicit KeyFileSource(Kind kind) : value_(std::in_place_type<Kind>, std::move(kind))
    {
    }
    std::variant<None, Path, Bytes> value_;
};

// An empty password counts as none; with neither a password nor a key file: KeyRequired. A key
// file that cannot be opened or read: KeyFile.
kdbxmill::Result<kdbxmill::DatabaseKey, VaultError> make_database_key(
    std::optional<std::string_view> password, const KeyFileSource& key_file,
    const system::FileOps& ops = system::real_file_ops());

// A key holding the composite key alone, as a vault keeps it.
kdbxmill::DatabaseKey composite_only_key(const kdbxmill::SecretKey32& composite);

}  // namespace tarnwick::vault
