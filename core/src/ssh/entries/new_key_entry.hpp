#pragma once
// New SSH key entries: the key text from a generated pair, a pasted text or a picked file, its
// checks (size, format, passphrase, the public line it must match, the attachment's name), and
// the entry itself with its "KeeAgent.settings" and key attachments. The command around it holds
// the vault and its file lock; nothing here saves.

#include <filesystem>
#include <optional>
#include <string>

#include "db/types/database.hpp"
#include "ssh/keys/private_key.hpp"
#include "system/clock.hpp"
#include "system/file_ops.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::ssh {

namespace new_key_text {
inline constexpr std::string_view too_large = "that is too large to be a private key";
inline constexpr std::string_view wrong_passphrase = "the passphrase does not decrypt this key";
inline constexpr std::string_view bad_public_line = "the public key is not a line as authorized_keys holds";
inline constexpr std::string_view other_public_key = "the public key is not this private key's";
inline constexpr std::string_view bad_name = "the key's file needs a name of its own";
inline constexpr std::string_view no_file_name = "the file has no name";
}  // namespace new_key_text

inline constexpr std::string_view ssh_key_tag = "SSH key";
inline constexpr std::uint64_t ssh_key_icon = 30;

// The key text as it will be stored, the public line it must match (pasted keys: present even
// when empty) and the attachment name it must get (picked files: the file's own name).
struct SshKeyMaterial {
    kdbxmill::SecretText private_text;
    std::optional<std::string> public_line;
    std::optional<std::string> name;
};

// What the checks learnt: the key attachment's name and whether the key is passphrase-protected.
struct CheckedKeyMaterial {
    std::string name;
    bool encrypted = false;
};

struct SshEntryFields {
    std::string title;
    std::string notes;
};

// A key file's text: a regular file of at most 1 MiB holding UTF-8; the errors are the file
// reader's texts with the path.
kdbxmill::Result<kdbxmill::SecretText, std::string> read_private_key_file(
    const std::filesystem::path& path, const system::FileOps& ops = system::real_file_ops());

// The path's last component when it is a normal name ("the file has no name" otherwise), with
// what is not UTF-8 replaced.
kdbxmill::Result<std::string, std::string> key_file_name(const std::filesystem::path& path);

// "id_ed25519", "id_rsa", "id_ecdsa" (any curve), else "id_ssh".
std::string default_key_name(const SshPrivateKey& key);

// The checks in order: the size, the key text's format, the passphrase of a protected key (the
// decrypted key is dropped at once), the public line, the attachment's name.
kdbxmill::Result<CheckedKeyMaterial, std::string> check_key_material(const SshKeyMaterial& material,
                                                                     const kdbxmill::SecretText& passphrase);

// The entry at the end of the group: the fields, the tag "SSH key", icon 30, the passphrase as its
// password when the key is protected; then "KeeAgent.settings" and the key text as attachments.
// Answers the entry's id; NotFound when the text names no group.
kdbxmill::Result<std::string, vault::VaultError> add_ssh_key_entry(kdbxmill::Database& db, std::string_view group,
                                                                   const SshEntryFields& fields,
                                                                   const kdbxmill::SecretText& passphrase,
                                                                   const SshKeyMaterial& material,
                                                                   const CheckedKeyMaterial& checked,
                                                                   const system::Clock& clock);

}  // namespace tarnwick::ssh
