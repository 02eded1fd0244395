#pragma once
// A signature by an entry's key, as the agent makes it for every request: the key text and the
// entry's password are taken while the vault is held, then the key is parsed, decrypted and used
// without it, and dropped before the signature is answered.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "db/types/database.hpp"
#include "ssh/entries/key_file_policy.hpp"
#include "ssh/keys/ssh_wire.hpp"
#include "util/secret.hpp"

namespace tarnwick::ssh {

struct EntryKeyText {
    kdbxmill::SecretBytes text;
    kdbxmill::SecretText passphrase;  // the entry's Password, empty when it has none
};

// The key text of the entry the id names, when its settings allow the key's use; none for an id
// that names no entry, unreadable settings, a use not allowed or a key text that cannot be had.
std::optional<EntryKeyText> entry_key_text(const kdbxmill::Database& db, const std::filesystem::path& database,
                                           std::string_view entry_id, const KeyFileEnvironment& environment);

// The signature blob by the key in the text, decrypted with the passphrase when it is protected;
// none when it does not load or decrypt, when its public blob is not `key_blob`, or when it cannot
// make the signature the flags ask for.
std::optional<Bytes> sign_with_key_text(const EntryKeyText& key_text, ByteView key_blob, ByteView data,
                                        std::uint32_t flags);

}  // namespace tarnwick::ssh
