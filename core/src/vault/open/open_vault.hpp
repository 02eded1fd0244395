#pragma once
// The one open database while the user has it unlocked: the decrypted database, its file's
// absolute path, the digest of the file bytes last read or written, and the key reduced to its
// composite key (the password and key-file bytes are never kept after an open). Dropping the
// vault wipes that key.
//
// The vault has no lock of its own: callers hold the application's vault mutex for the whole of
// an operation, and every change of the file goes through the change protocol (vault/change.hpp).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/database_file.hpp"
#include "system/clock.hpp"
#include "system/file_ops.hpp"
#include "system/warnings.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/open/releaser.hpp"
#include "vault/search/search_index.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::store {
class TempFile;
}

namespace tarnwick::vault {

// The file operations, the clock and the warnings sink a vault works with (the real ones unless
// a test says).
struct VaultSeams {
    const system::FileOps* files = &system::real_file_ops();
    const system::Clock* clock = &system::system_clock();
    const system::Warnings* warnings = &system::standard_error_warnings();
    // Tests only: shown the bytes of every encoded database before anything reads or writes them,
    // and free to change them, as a faulty encoder or memory would. (The save then makes the
    // file's bytes whole in memory first, for the fault to see them.)
    std::function<void(std::vector<std::uint8_t>&)> encoded_fault = {};
};

struct SavedFile {
    std::optional<std::filesystem::path> backup;  // the copy of the previous file, if there was one
};

struct SaveOutcome {
    std::vector<std::uint8_t> bytes;             // the file just written
    std::optional<std::filesystem::path> backup;  // the copy of the previous file, if there was one
};

// Looks at the written file before it replaces the vault's file; an error stops the save.
using BytesCheck = std::function<kdbxmill::Result<void, VaultError>(std::span<const std::uint8_t>)>;

class ChangeSession;

// The database read from other bytes with the vault's key, kept for the reload that follows when
// those bytes take the file's place (a downloaded copy), so that they are opened once.
struct OpenedCopy {
    std::string file_sha256;          // of the bytes it was read from
    kdbxmill::SecretKey32 composite;  // the key it was read with
    kdbxmill::Database database;
};

// Its parts are its own: reads go through the accessors, changes through the change protocol
// (ChangeSession, with_change, VaultAccess).
class OpenVault {
public:
    // Opens the file with the key, which is wiped whatever the outcome. The path is made absolute
    // without resolving anything; a symbolic link as the last component is refused (Link).
    static kdbxmill::Result<OpenVault, VaultError> open(const std::filesystem::path& path, kdbxmill::DatabaseKey key,
                                                        VaultSeams seams = {});
    // The vault of a database already read: its file's absolute path, the digest of the bytes it
    // was read from, and the key reduced to its composite key.
    static OpenVault adopt(kdbxmill::Database db, std::filesystem::path path, std::string file_sha256,
                           kdbxmill::DatabaseKey composite_key, VaultSeams seams = {});

    OpenVault(OpenVault&&) noexcept = default;
    OpenVault& operator=(OpenVault&&) noexcept = default;

    const kdbxmill::Database& database() const { return db_; }
    const std::filesystem::path& path() const { return path_; }
    // The digest of the file bytes last read or written.
    const std::string& file_sha256() const { return file_sha256_; }
    // The composite key alone.
    const kdbxmill::DatabaseKey& key() const { return key_; }
    const VaultSeams& seams() const { return seams_; }
    std::size_t backups_to_keep() const { return backups_to_keep_; }
    void set_backups_to_keep(std::size_t count) { backups_to_keep_ = count; }
    // Tests only: other file operations, clock or encoding fault from here on.
    void set_seams(VaultSeams seams) { seams_ = std::move(seams); }
    // The search texts and list rows of the database, built by the first search or entry list;
    // every change and reload forgets them.
    SearchIndexCache& search_index() const { return search_index_; }

    // The database's name, or else the file name without its last extension.
    std::string name() const;

    // Re-reads the file when its digest differs from the one recorded; true when it did. A missing
    // file is no change. On failure the database and digest stay as they were. When the file now
    // holds the bytes of the kept copy and the vault's key is the one it was read with, the copy
    // becomes the database without the bytes being opened again; the copy is dropped either way.
    kdbxmill::Result<bool, VaultError> reload_if_changed();
    // Keeps the copy for the next reload, in place of any kept before. The vault keeps it under
    // the same lock as itself and drops it with its key.
    void keep_opened_copy(OpenedCopy copy) const { opened_copy_ = std::move(copy); }

    // Writes the database as KDBX 4.1 over its file (its own ciphers and key derivation kept),
    // keeping the previous file as a backup copy and pruning the oldest beyond backups_to_keep.
    // The file's bytes go into the temporary file beside it as they are made, never whole in
    // memory, and the digest is taken from that file before it takes the database's name. Until
    // then nothing else on disk changes, and a failure removes the temporary file again. The save
    // is done once the new file is in place: a later failure (the directory flush, the pruning) is
    // told to the warnings sink and the new digest adopted.
    kdbxmill::Result<SavedFile, VaultError> save_file();
    // The same, answering the bytes written as well, read back from the new file before it takes
    // the database's name (for callers that pass them on).
    kdbxmill::Result<SaveOutcome, VaultError> save();

private:
    // The save, the check (if any) run on the written bytes, read back whole for it, before they
    // take the file's place; the bytes are answered when asked for and left empty otherwise.
    kdbxmill::Result<SaveOutcome, VaultError> save_through(const BytesCheck& check, bool keep_bytes);
    // The file's bytes under the kept key, into the temporary file.
    kdbxmill::Result<void, VaultError> encode_into(store::TempFile& temp);

    friend class ChangeSession;
    // Benchmarks that time the change protocol's steps one by one define it to reach the parts.
    friend struct OpenVaultProbe;

    OpenVault(kdbxmill::Database db, std::filesystem::path path, std::string file_sha256, kdbxmill::DatabaseKey key,
              VaultSeams seams)
        : db_(std::move(db)),
          path_(std::move(path)),
          file_sha256_(std::move(file_sha256)),
          key_(std::move(key)),
          seams_(std::move(seams))
    {
    }

    kdbxmill::Database db_;
    std::filesystem::path path_;
    std::string file_sha256_;
    kdbxmill::DatabaseKey key_;
    std::size_t backups_to_keep_ = 10;
    VaultSeams seams_;
    DatabaseReleaser releaser_;  // drops replaced databases off the caller's path
    mutable SearchIndexCache search_index_;
    mutable std::optional<OpenedCopy> opened_copy_;
};

// The kept composite key; KeyNotKept when it cannot be computed.
kdbxmill::Result<kdbxmill::SecretKey32, VaultError> open_vault_composite_key(const OpenVault& vault);

}  // namespace tarnwick::vault
