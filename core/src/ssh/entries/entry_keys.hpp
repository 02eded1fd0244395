#pragma once
// The SSH key entries of a database: entries whose "KeeAgent.settings" allow their key's use,
// each with what is known of its key (blob, comment, public line, fingerprint, where the text
// came from) or, when the key cannot be used, why. Computed anew on every call; the key texts are
// parsed without decrypting and wiped at once.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/types/database.hpp"
#include "ssh/entries/key_file_policy.hpp"
#include "ssh/keys/public_key.hpp"

namespace tarnwick::ssh {

struct SshKeyParts {
    PublicKey key;
    Bytes blob;
    std::string comment;      // the key's own, or "{UserName}@{key name}" when it has none
    std::string line;         // the OpenSSH public key line with that comment
    std::string fingerprint;  // "SHA256:..."
    std::string source;       // "attachment {}" or "file {}"
};

struct SshEntryKey {
    std::string id;  // the entry's UUID, lowercase hyphenated
    std::string title;
    std::variant<SshKeyParts, std::string> key;  // the usable key, or the problem text
    bool passphrase = false;                     // the entry's Password is not empty

    const SshKeyParts* parts() const { return std::get_if<SshKeyParts>(&key); }
    const std::string* problem() const { return std::get_if<std::string>(&key); }
};

// The record of one entry's current version; none when it is no SSH key entry (no readable
// settings, or their use not allowed).
std::optional<SshEntryKey> entry_ssh_key(const std::filesystem::path& database, const kdbxmill::EntryRef& entry,
                                         const KeyFileEnvironment& environment);

// Every SSH key entry outside the recycle bin, usable or not, in the database's entry order.
std::vector<SshEntryKey> database_ssh_keys(const kdbxmill::Database& db, const std::filesystem::path& database,
                                           const KeyFileEnvironment& environment);

// The SSH key entries of one database worked out once, for the agent, which asks for them on
// every request: the vault keeps it beside its search index and forgets both with every change
// and reload. A key kept in an attachment is answered from here; a key kept in a file is read
// again on every call, since the file can change while the database does not.
class SshKeyIndex {
public:
    SshKeyIndex(const kdbxmill::Database& db, const std::filesystem::path& database,
                const KeyFileEnvironment& environment);

    // What database_ssh_keys answers for the indexed database at that path.
    std::vector<SshEntryKey> keys(const kdbxmill::Database& db, const std::filesystem::path& database,
                                  const KeyFileEnvironment& environment) const;

private:
    struct Listed {
        kdbxmill::EntryId id;
        std::optional<SshEntryKey> kept;  // none for a key kept in a file
    };
    std::vector<Listed> listed_;
};

}  // namespace tarnwick::ssh
