/*
 * Opens a database file into a vault, notices when the file has changed on disk, and writes the
 * vault back over it. Opening and reloading parse the file's bytes and record their digest; a
 * reload parses nothing while the digest is the same. Saving encodes into a temporary file, checks
 * and hashes that, and then puts it in the database's place. The recorded digest moves only after
 * the new database or file is in place, so that a failure before then leaves it as it was.
 */
#include "vault/open/open_vault.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "format/keys/key_clone.hpp"
#include "store/database_file_replacement.hpp"
#include "store/digest.hpp"
#include "store/side_copies.hpp"
#include "store/temp_file.hpp"
#include "store/time_text.hpp"
#include "system/io_errors.hpp"
#include "system/path_parts.hpp"
#include "system/path_text.hpp"
#include "vault/open/key_source.hpp"

namespace tarnwick::vault {

namespace {

using kdbxmill::Database;
using kdbxmill::DatabaseKey;
using kdbxmill::Result;

// The stored target when the path's last component is a symbolic link whose target can be read.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path, const system::FileOps& files)
{
    // The status has to be the link's own: one that followed the link would never show a link.
    const auto info = files.link_status(path);
    if (!info || !S_ISLNK(info->st_mode))
        return std::nullopt;
    // A link whose target cannot be read counts as no link, and open goes on to read the path.
    auto target = files.read_link(path);
    if (!target)
        return std::nullopt;
    return std::filesystem::path(std::move(*target));
}

// The output's own failure (the temporary file's) is the file's error; the others are the save's.
VaultError save_failure(kdbxmill::DatabaseSaveError error)
{
    // Both tests are needed: an I/O cause under another kind stays a save error and keeps that
    // kind.
    if (auto* io = std::get_if<kdbxmill::IoError>(&error.cause); io && error.kind == kdbxmill::DatabaseSaveError::Kind::Io)
        return VaultError::io(std::move(*io));
    return VaultError::save(std::move(error));
}

// The temporary file's contents, whole.
Result<std::vector<std::uint8_t>, kdbxmill::IoError> contents_of(store::TempFile& temp)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(temp.size()));
    TRY(temp.read_back(0, temp.size(), [&](std::span<const std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }));
    return bytes;
}

// The digest the vault records, of the temporary file as it will take the database's name.
Result<std::string, kdbxmill::IoError> digest_of(store::TempFile& temp)
{
    // Hashed from the file rather than while encoding, so the digest covers what the file really
    // holds, including anything encoded_fault changed. Piece by piece, the database is never whole
    // in memory for this.
    store::Sha256Hex hash;
    TRY(temp.read_back(0, temp.size(), [&](std::span<const std::uint8_t> piece) { hash.update(piece); }));
    return hash.finish();
}

// A failure after the new file took its place: the save stands, the user is told on the side.
void report_after_save(const system::Warnings& warnings, const std::filesystem::path& path, std::string_view what,
                       const kdbxmill::IoError& error)
{
    warnings.warn(fmt::format("{} was saved, but {} failed: {}", system::path_text(path), what, error.message()));
}

}  // namespace

Result<OpenVault, VaultError> OpenVault::open(const std::filesystem::path& given, DatabaseKey key, VaultSeams seams)
{
    const system::FileOps& files = *seams.files;
    // Made absolute once, so later reloads and saves do not depend on the working directory.
    std::filesystem::path path = TRY_WITH(system::absolute_lexically(given, files), VaultError::io);
    // Tested before the read, so a link is answered with its target instead of being followed.
    if (auto target = link_target(path, files))
        return kdbxmill::fail(VaultError{VaultError::Link{std::move(*target)}});
    const std::vector<std::uint8_t> bytes = TRY_WITH(system::read_file(path, files), VaultError::io);
    // A KDBX file opens with the composite key the vault keeps, so it is computed once. A KDB file
    // combines the key's parts its own way and is given the key whole; so is a key whose composite
    // cannot be computed, for the file's own faults to be reported before the key's.
    if (auto composite = key.composite_key(); composite && kdbxmill::has_kdbx_signature(bytes)) {
        DatabaseKey kept = composite_only_key(*composite);
        // The clone goes to the parser and the original stays for the vault.
        Database db = TRY_WITH(Database::parse(bytes, kdbxmill::clone_key(kept), *seams.clock), VaultError::from_open);
        return adopt(std::move(db), std::move(path), store::sha256_hex(bytes), std::move(kept), std::move(seams));
    }
    Database db = TRY_WITH(Database::parse(bytes, kdbxmill::clone_key(key), *seams.clock), VaultError::from_open);
    // Only the composite is kept on this path too, so a database that has just opened is still
    // refused when its key has none.
    const kdbxmill::SecretKey32 composite = TRY_WITH(key.composite_key(), VaultError::key_not_kept);
    return adopt(std::move(db), std::move(path), store::sha256_hex(bytes), composite_only_key(composite), std::move(seams));
}

// Nothing is checked here. If the digest is not that of the file, the next reload_if_changed
// replaces the database with what the file holds.
OpenVault OpenVault::adopt(Database db, std::filesystem::path path, std::string file_sha256, DatabaseKey composite_key,
                           VaultSeams seams)
{
    return OpenVault(std::move(db), std::move(path), std::move(file_sha256), std::move(composite_key), std::move(seams));
}

std::string OpenVault::name() const
{
    if (db_.meta.database_name && !db_.meta.database_name->empty())
        return *db_.meta.database_name;
    const std::string file = system::file_name_of(path_).value_or("");
    const std::size_t dot = file.rfind('.');
    // A dot in front is part of the name: ".kdbx" stays whole, while "work.old.kdbx" gives
    // "work.old".
    const bool has_extension = dot != std::string::npos && dot != 0;
    return system::lossy_text(has_extension ? std::string_view(file).substr(0, dot) : std::string_view(file));
}

Result<bool, VaultError> OpenVault::reload_if_changed()
{
    // Taken out before anything can return, so that each way out of this method drops the copy.
    std::optional<OpenedCopy> opened = std::exchange(opened_copy_, std::nullopt);
    auto bytes = system::read_file(path_, *seams_.files);
    if (!bytes) {
        // The digest is left alone, so a file that comes back with the same bytes is no change
        // either.
        if (system::is_not_found(bytes.error()))
            return false;
        return kdbxmill::fail(VaultError::io(std::move(bytes.error())));
    }
    std::string digest = store::sha256_hex(*bytes);
    if (digest == file_sha256_)
        return false;
    // The same bytes are not enough: the vault's key may have been replaced since the copy was
    // read, and the copy must not stand in for a parse that the present key would fail.
    const bool opened_already = opened && opened->file_sha256 == digest && key_.composite == opened->composite;
    Database fresh = opened_already
                         ? std::move(opened->database)
                         : TRY_WITH(Database::parse(*bytes, kdbxmill::clone_key(key_), *seams_.clock), VaultError::from_open);
    // Parsing is over by now, so a failure has left the old database in place. It is moved out
    // first so that the releaser gets it, instead of the assignment destroying it here.
    Database old = std::move(db_);
    db_ = std::move(fresh);  // the vault's own object: handles on it stay valid
    // The index was built from the old database and would answer with entries that may be gone.
    search_index_.forget();
    releaser_.release(std::move(old));
    file_sha256_ = std::move(digest);
    return true;
}

Result<SavedFile, VaultError> OpenVault::save_file()
{
    SaveOutcome done = TRY(save_through({}, false));
    return SavedFile{std::move(done.backup)};
}

Result<SaveOutcome, VaultError> OpenVault::save()
{
    return save_through({}, true);
}

Result<void, VaultError> OpenVault::encode_into(store::TempFile& temp)
{
    // Set ahead of both branches, so a database read from an older format is also written as KDBX
    // 4.1.
    db_.config.version = kdbxmill::DatabaseVersion::kdb4(1);
    if (seams_.encoded_fault) {
        std::vector<std::uint8_t> bytes;
        // Encoding into memory involves no file, so a failure here is a save error and only the
        // append gives an I/O one. The streaming call further down can fail either way, and
        // save_failure tells the two apart.
        TRY_WITH(db_.save(bytes, kdbxmill::clone_key(key_)), VaultError::save);
        seams_.encoded_fault(bytes);
        TRY_WITH(temp.append(bytes), VaultError::io);
        return {};
    }
    TRY_WITH(db_.save(temp, kdbxmill::clone_key(key_)), save_failure);
    return {};
}

Result<SaveOutcome, VaultError> OpenVault::save_through(const BytesCheck& check, bool keep_bytes)
{
    // Up to the replacement below, every early return gives up this file and leaves the database's
    // own untouched.
    store::TempFile temp = TRY_WITH(store::TempFile::create_beside(path_, *seams_.files), VaultError::io);
    TRY(encode_into(temp));
    SaveOutcome outcome;
    // With a check alone the bytes are read, shown to it and dropped again; with neither wish the
    // file is not read back whole.
    if (check || keep_bytes) {
        outcome.bytes = TRY_WITH(contents_of(temp), VaultError::io);
        if (check)
            TRY(check(outcome.bytes));
        if (!keep_bytes)
            outcome.bytes = {};
    }
    // Has to come before the replacement, which takes the temporary file away.
    std::string digest = TRY_WITH(digest_of(temp), VaultError::io);
    const std::string stamp = store::backup_timestamp(*seams_.clock);
    store::FileReplacement done = TRY_WITH(
        store::replace_database_file_in_place(path_, std::move(temp), stamp, *seams_.files), VaultError::io);
    // The new file is in place from here on, so failures become warnings. Returning an error would
    // skip recording the new digest, and the next reload would take the vault's own save for a
    // change from outside.
    if (done.unflushed)
        report_after_save(*seams_.warnings, path_, "flushing its folder", *done.unflushed);
    // Pruning comes after the replacement, so a save that fails costs no older backup.
    if (auto pruned = store::prune_side_copies(path_, store::backup_marker, "", backups_to_keep_, *seams_.files); !pruned)
        report_after_save(*seams_.warnings, path_, "removing old backup copies", pruned.error());
    file_sha256_ = std::move(digest);
    outcome.backup = std::move(done.backup);
    return outcome;
}

Result<kdbxmill::SecretKey32, VaultError> open_vault_composite_key(const OpenVault& vault)
{
    return TRY_WITH(vault.key().composite_key(), VaultError::key_not_kept);
}

}  // namespace tarnwick::vault
