/*
 * Moves a daemon's setup into the application, following a plan read beforehand. Passwords go from
 * the daemon's keyring item to one item for each remote, and each database's sync state and merge
 * log are found and written under the application's own names. Switching off the daemon's unit and
 * recording the remotes in the configuration are separate steps that the caller runs. A failure
 * stops the step at once, and nothing done before it is undone.
 */
#include "import/daemon/daemon_takeover.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/remembered_databases.hpp"
#include "store/atomic_write.hpp"
#include "sync/merge_log.hpp"
#include "sync/state_file.hpp"
#include "system/file_ops.hpp"
#include "system/io_errors.hpp"
#include "system/path_text.hpp"
#include "system/run_program.hpp"
#include "util/utf8.hpp"

namespace tarnwick::imports {
namespace {

using sync::SyncError;

// Passed as separate arguments and joined with spaces only for the error text.
const std::array<std::string, 4> disable_arguments = {"--user", "disable", "--now", "tarnwick.service"};

bool has_metadata(const std::filesystem::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::filesystem::path with_merge_log_extension(std::filesystem::path path)
{
    // Only the last extension is replaced, so "work.toml" gives "work.merge.log" in the same
    // directory.
    return path.replace_extension("merge.log");
}

// The log copied over the destination (replaced atomically), taking the source's permission bits.
kdbxmill::Result<void, SyncError> copy_merge_log(const std::filesystem::path& from, const std::filesystem::path& to)
{
    struct stat status {};
    if (::stat(from.c_str(), &status) != 0)
        return kdbxmill::fail(SyncError::io(kdbxmill::IoError::from_errno(errno)));
    // stat follows links, so a link to a regular file passes; a directory or a pipe is refused
    // before anything is read.
    if (!S_ISREG(status.st_mode))
        return kdbxmill::fail(SyncError::io(system::io_error_of_kind(
            EINVAL, "the source path is neither a regular file nor a symlink to a regular file")));
    const std::vector<std::uint8_t> bytes = TRY_WITH(system::read_file(from), SyncError::io);
    TRY_WITH(store::write_atomic(to, bytes), SyncError::io);
    // Set after the write, because the atomic write puts a new file in place. The mask drops the
    // file type and keeps the permission bits: 0100600 becomes 0600.
    if (::chmod(to.c_str(), status.st_mode & 07777) != 0)
        return kdbxmill::fail(SyncError::io(kdbxmill::IoError::from_errno(errno)));
    return {};
}

}  // namespace

// The database's own state file comes first. The shared "state.toml" does not say by its name
// whose it is, so it is used only when there was a single database.
std::optional<DaemonState> find_daemon_state(const DaemonPaths& paths, const ImportDatabase& database,
                                             bool single_database)
{
    const std::filesystem::path own = paths.state_dir / fmt::format("{}.toml", database.name);
    if (has_metadata(own))
        return DaemonState{own, with_merge_log_extension(own)};
    if (!single_database)
        return std::nullopt;
    const std::filesystem::path parent = paths.state_dir.parent_path();
    const std::filesystem::path fallback = parent / "state.toml";
    if (has_metadata(fallback))
        return DaemonState{fallback, parent / "merge.log"};
    return std::nullopt;
}

kdbxmill::Result<void, SyncError> carry_sync_state(const DaemonState& from, const std::filesystem::path& sync_dir,
                                                   const std::filesystem::path& local_path)
{
    // Loaded in full before anything is written, so a state that cannot be read leaves the
    // destination as it was.
    const sync::SyncState state = TRY(sync::load_sync_state(from.state_file));
    const std::filesystem::path destination = sync::state_file_path(sync_dir, local_path);
    TRY(sync::save_sync_state(destination, state));
    // A missing log is no error, since the state is usable without it. The log's new name is
    // derived from the new state file, so that the two stay together.
    if (has_metadata(from.merge_log))
        TRY(copy_merge_log(from.merge_log, sync::merge_log_path(destination)));
    return {};
}

kdbxmill::Result<std::vector<std::filesystem::path>, SyncError> take_over_databases(const ImportPlan& plan,
                                                                                   const DaemonPaths& paths,
                                                                                   DaemonKeyring& keyring)
{
    // Holds one password for each database at the same position, which the second loop relies on.
    // Reading them all first means a locked keyring or a missing item stops the takeover before
    // any change.
    std::vector<kdbxmill::SecretText> passwords;
    passwords.reserve(plan.databases.size());
    for (const ImportDatabase& database : plan.databases) {
        auto password = keyring.remote_password(database.username);
        if (!password)
            return kdbxmill::fail(SyncError::config(
                fmt::format("the daemon's password for {}: {}", database.username, password.error())));
        passwords.push_back(std::move(*password));
    }
    std::vector<std::filesystem::path> imported;
    const bool single = plan.databases.size() == 1;
    for (std::size_t at = 0; at < plan.databases.size(); ++at) {
        const ImportDatabase& database = plan.databases[at];
        if (auto stored = keyring.store(database.username, database.remote_url, passwords[at]); !stored)
            return kdbxmill::fail(SyncError::config("keyring: " + stored.error()));
        // Finding no state is not a failure: the database is still taken over, just without a sync
        // history.
        if (const std::optional<DaemonState> state = find_daemon_state(paths, database, single))
            TRY(carry_sync_state(*state, paths.sync_dir, database.local_path));
        // Cleared as soon as its database is done, so that it does not stay in memory while the
        // others are handled.
        passwords[at].bytes().clear();
        imported.push_back(database.local_path);
    }
    return imported;
}

kdbxmill::Result<void, SyncError> disable_daemon_unit(const std::filesystem::path& systemctl)
{
    // Two failures are told apart: a program that could not be run gives its start error, and one
    // that ran but ended with another status gives what it wrote to standard error.
    auto run = system::run_program(systemctl, disable_arguments);
    if (!run)
        return kdbxmill::fail(SyncError::config(fmt::format("{}: {}", system::path_text(systemctl), run.error().text)));
    if (run->exit_code == 0)
        return {};
    // The output may hold bytes that are not UTF-8, so it is converted before it goes into a
    // message.
    const std::string err = kdbxmill::utf8_lossy(
        std::span(reinterpret_cast<const std::uint8_t*>(run->err.data()), run->err.size()));
    return kdbxmill::fail(
        SyncError::config(fmt::format("{} {}: {}", system::path_text(systemctl), fmt::join(disable_arguments, " "),
                                      kdbxmill::trim_white_space(err))));
}

void apply_daemon_remotes(config::Config& config, const ImportPlan& plan)
{
    for (const ImportDatabase& database : plan.databases) {
        // Set before the key file, as this call also adds the entry for a database not remembered
        // yet.
        config::set_database_remote(config.database, database.local_path, database.remote_url, database.username);
        // Without a key file in the plan nothing is set, so one the application has remembered is
        // not replaced by none.
        if (database.key_file)
            config.set_key_file(database.local_path, database.key_file);
    }
}

}  // namespace tarnwick::imports
