/*
 * Finds, loads and saves the sync state of a database, one TOML file per database path. Loading
 * goes from bytes through a UTF-8 check to the parser, and saving runs the other way into an
 * atomic write. Failures of the file system and of the state's text come back as different kinds
 * of error.
 */
#include "sync/state_file.hpp"

#include <cerrno>

#include "store/atomic_write.hpp"
#include "store/digest.hpp"
#include "store/file_lock.hpp"
#include "system/app_id.hpp"
#include "system/io_errors.hpp"
#include "system/path_text.hpp"
#include "system/user_dirs.hpp"
#include "util/utf8.hpp"

namespace tarnwick::sync {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<std::filesystem::path> default_sync_dir()
{
    const auto data = system::data_home();
    if (!data)
        return std::nullopt;
    return *data / system::application_id / "sync";
}

std::filesystem::path state_file_path(const std::filesystem::path& state_dir, const std::filesystem::path& database)
{
    // The name depends on the path's text alone, so the same database reached by another path has
    // another state file.
    const std::string digest = store::sha256_hex(bytes_of(system::path_text(database)));
    return state_dir / (digest.substr(0, 16) + ".toml");
}

kdbxmill::Result<SyncState, SyncError> load_sync_state(const std::filesystem::path& state_file,
                                                       const system::FileOps& ops)
{
    auto bytes = system::read_file(state_file, ops);
    if (!bytes) {
        // A missing file means nothing was stored yet and gives a default state. Other read errors
        // are reported, so that unreadable state is not taken for a fresh one.
        if (system::is_not_found(bytes.error()))
            return SyncState{};
        return kdbxmill::fail(SyncError::io(std::move(bytes).error()));
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!kdbxmill::is_valid_utf8(text))
        return kdbxmill::fail(SyncError::io(system::io_error_of_kind(EINVAL, "stream did not contain valid UTF-8")));
    auto state = sync_state_from_text(text);
    if (!state)
        return kdbxmill::fail(SyncError{SyncError::State{state.error().message()}});
    return std::move(*state);
}

kdbxmill::Result<void, SyncError> save_sync_state(const std::filesystem::path& state_file, const SyncState& state,
                                                  const system::FileOps& ops)
{
    // A bare file name has an empty parent and needs no directory.
    if (const std::filesystem::path parent = state_file.parent_path(); !parent.empty())
        TRY_WITH(store::make_dirs(parent, 0700, ops), SyncError::io);
    // The text is complete before the file is touched, so a state that cannot be written as text
    // leaves the stored one as it was.
    auto text = sync_state_to_text(state);
    if (!text)
        return kdbxmill::fail(SyncError{SyncError::State{text.error().message()}});
    TRY_WITH(store::write_atomic(state_file, bytes_of(*text), ops), SyncError::io);
    return {};
}

}  // namespace tarnwick::sync
