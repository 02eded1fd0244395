/*
 * Holds the secrets that make up a key, moves and clones them, and reduces them to one 32-byte
 * composite key. Password and key file each become an element, and the elements are hashed
 * together; a stored composite skips both steps. Moves empty their source, and assignment and
 * destruction wipe the slots through one shared helper.
 */
#include "format/keys/database_key.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "format/crypto/digest.hpp"
#include "format/keys/key_clone.hpp"
#include "format/keys/key_file.hpp"

namespace kdbxmill {

std::string DatabaseKeyError::message() const
{
    switch (kind) {
    case Kind::NoComponents:
        return "The key contains no components";
    case Kind::IncorrectKey:
        return "Incorrect key";
    case Kind::Io:
        return "I/O error reading keyfile: " + inner;
    case Kind::Xml:
        return "XML error reading keyfile: " + inner;
    case Kind::InvalidKeyFile:
        return "Invalid keyfile format";
    case Kind::ChallengeResponse:
        return "A challenge-response key has no fixed composite key";
    case Kind::CompositeCombined:
        return "A composite key stands in for a password and keyfile; it cannot be combined with them";
    }
    return {};
}

// A moved-from optional still counts as engaged, so exchange with nullopt is what empties the
// source. The composite is copied, hence the explicit drop of the source's copy.
DatabaseKey::DatabaseKey(DatabaseKey&& other) noexcept
    : password(std::exchange(other.password, std::nullopt)),
      keyfile(std::exchange(other.keyfile, std::nullopt)),
      composite(other.composite)
{
    drop_secret_key32(other.composite);
}

DatabaseKey& DatabaseKey::operator=(DatabaseKey&& other) noexcept
{
    // Without this check a self-move would wipe the key before reading it.
    if (this != &other) {
        drop_all();
        password = std::exchange(other.password, std::nullopt);
        keyfile = std::exchange(other.keyfile, std::nullopt);
        composite = other.composite;
        drop_secret_key32(other.composite);
    }
    return *this;
}

DatabaseKey::~DatabaseKey()
{
    drop_all();
}

DatabaseKey clone_key(const DatabaseKey& key)
{
    DatabaseKey copy;
    if (key.password)
        copy.password = key.password->clone();
    if (key.keyfile)
        copy.keyfile = key.keyfile->clone();
    copy.composite = key.composite;
    return copy;
}

void DatabaseKey::drop_all()
{
    drop_secret_bytes(password);
    drop_secret_bytes(keyfile);
    drop_secret_key32(composite);
}

Result<std::vector<SecretBytes>, DatabaseKeyError> DatabaseKey::key_elements() const
{
    std::vector<SecretBytes> elements;
    // Tests presence, not length, so an empty password still contributes its hash.
    if (password) {
        const SecretKey32 hashed = sha256_slices({password->bytes().span()});
        elements.emplace_back(hashed.span());
    }
    if (keyfile)
        elements.push_back(key_file_element(keyfile->span()));
    if (elements.empty())
        return fail(DatabaseKeyError::of(DatabaseKeyError::Kind::NoComponents));
    return elements;
}

// A password alone gives SHA-256 of its SHA-256, as the single element is hashed again.
Result<SecretKey32, DatabaseKeyError> DatabaseKey::composite_key() const
{
    if (composite) {
        // A stored composite next to another component is refused, so neither silently wins.
        if (password || keyfile)
            return fail(DatabaseKeyError::of(DatabaseKeyError::Kind::CompositeCombined));
        return *composite;
    }
    const auto elements = TRY(key_elements());
    // key_elements returns one or two elements on success, never none, so indexing is covered by
    // these two cases.
    if (elements.size() == 1)
        return sha256_slices({elements[0].span()});
    return sha256_slices({elements[0].span(), elements[1].span()});
}

// Replaces any keyfile already set and leaves the other slots alone; a key that holds a composite
// will then fail in composite_key.
Result<DatabaseKey, IoError> read_to_secret_bytes(DatabaseKey key, ByteReader& reader)
{
    // On failure the key goes out of scope here and wipes its slots.
    key.keyfile = TRY(read_all_secret(reader));
    return key;
}

}  // namespace kdbxmill
