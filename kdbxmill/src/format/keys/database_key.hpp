#pragma once
// The key a database is locked with: a password, a key file's contents, or a composite key kept
// from an earlier opening that stands in for both.

#include <cstdint>
#include <string>
#include <vector>

#include "util/byte_reader.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

struct DatabaseKeyError {
    // Variants in declaration order.
    enum class Kind : std::uint8_t {
        NoComponents,
        IncorrectKey,
        Io,
        Xml,
        InvalidKeyFile,
        ChallengeResponse,
        CompositeCombined,
    };
    Kind kind;
    std::string inner;  // Io: the I/O error's text; Xml: the XML reader's text

    static DatabaseKeyError of(Kind kind) { return {kind, {}}; }
    static DatabaseKeyError io(const IoError& error) { return {Kind::Io, error.message()}; }
    static DatabaseKeyError xml(std::string text) { return {Kind::Xml, std::move(text)}; }

    std::string message() const;
    friend bool operator==(const DatabaseKeyError&, const DatabaseKeyError&) = default;
};

// Built field by field by the caller. Every slot is wiped when the key is dropped, in the order
// password, keyfile, composite.
struct DatabaseKey {
    OptionalSecretText password;   // UTF-8; an empty text is a present component
    OptionalSecretBytes keyfile;   // the key file's complete contents, as read
    OptionalSecretKey32 composite; // may only stand alone

    DatabaseKey() = default;
    // A key moved from is left without any component.
    DatabaseKey(DatabaseKey&& other) noexcept;
    DatabaseKey& operator=(DatabaseKey&& other) noexcept;
    ~DatabaseKey();

    // The password element (SHA-256 of the password), then the key-file element; ignores
    // composite.
    Result<std::vector<SecretBytes>, DatabaseKeyError> key_elements() const;
    // The stored composite key, or SHA-256 over the elements in their order.
    Result<SecretKey32, DatabaseKeyError> composite_key() const;

private:
    void drop_all();
};

// The key with its keyfile set to everything the reader delivers (interrupted reads retried). On
// a read error the key and the bytes read so far are wiped and the error is returned.
Result<DatabaseKey, IoError> read_to_secret_bytes(DatabaseKey key, ByteReader& reader);

}  // namespace kdbxmill
