/*
 * Connects a database to a remote, controls its sync worker and reports on the result. Commands
 * that name a path first check that the app knows it or that the user picked it; the others act on
 * the open vault's path and do without one in their own way. Changes to the remote settings are
 * followed by apply_services, which brings the workers into line with the configuration. Messages
 * then reach a worker through the shared registry, where a failed send means that no worker took
 * it for that path.
 */
#include "commands/sync_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "commands/path_guards.hpp"
#include "config/remembered_databases.hpp"
#include "dispatch/reply.hpp"
#include "format/file_signatures.hpp"
#include "state/worker_registry.hpp"
#include "sync/merge_log.hpp"
#include "sync/remote_url.hpp"
#include "sync/remotes.hpp"
#include "sync/state_file.hpp"
#include "sync/status_events.hpp"
#include "sync/supervisor.hpp"
#include "system/path_text.hpp"
#include "util/utf8.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {
namespace {

using Text = kdbxmill::Result<void, std::string>;

// No status becomes null for the page; a status that cannot be turned into JSON becomes a refusal.
CommandResult reply_status(const std::optional<sync::SyncStatus>& status)
{
    if (!status)
        return reply_null();
    auto json = status_reply_json(*status);
    if (!json)
        return refuse(std::move(json.error()));
    return reply_with([&](JsonWriter& out) { out.raw(*json); });
}

// Only a regular file is looked at; its first 12 bytes must name a KeePass format.
Text check_database_format(const std::filesystem::path& path)
{
    struct stat status{};
    // A missing path or something other than a regular file passes here without a verdict, so
    // success does not prove that a database is there.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kdbxmill::fail(fmt::format("{}: {}", system::path_text(path), kdbxmill::IoError::from_errno(errno).message()));
    std::uint8_t head[12];
    std::size_t got = 0;
    // read may return fewer bytes than asked for, so it is repeated until 12 have arrived. An
    // interrupted call is retried, and the end of the file stops the loop with got below 12.
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::string refusal = fmt::format("{} is not a KeePass database", system::path_text(path));
    if (got < sizeof head)
        return kdbxmill::fail(refusal);
    // Builds a little-endian number whatever the machine's byte order: the bytes 01 02 03 04 give
    // 0x04030201.
    auto word = [&](std::size_t at) {
        return std::uint32_t(head[at]) | std::uint32_t(head[at + 1]) << 8 | std::uint32_t(head[at + 2]) << 16 |
               std::uint32_t(head[at + 3]) << 24;
    };
    // The major version is the 16-bit number in the last two of the 12 bytes, low byte first: 04
    // 00 gives 4. The two bytes before it, the minor version, are not looked at.
    const std::uint16_t major = static_cast<std::uint16_t>(head[10] | head[11] << 8);
    namespace signature = kdbxmill::file_signature;
    if (word(0) != signature::first)
        return kdbxmill::fail(refusal);
    const std::uint32_t second = word(4);
    if (second == signature::kdb || second == signature::kdbx2)
        return {};
    // Only this signature depends on the version; the two above are accepted with any. Major 5,
    // for example, falls through to the refusal.
    if (second == signature::kdbx && (major == 3 || major == 4))
        return {};
    return kdbxmill::fail(refusal);
}

}  // namespace

// Both checks come before the worker is stopped, so a refused path leaves a running sync
// undisturbed.
CommandResult sync_configure(CommandContext& context)
{
    AppState& state = context.state();
    const std::filesystem::path path = context.args.path("path");
    std::optional<kdbxmill::SecretText> password = context.args.take_optional_secret("password");
    TRY(require_known_database(state, path));
    TRY(check_database_format(path));
    // The running worker goes first: it holds the old remote's state and would write it back over
    // the state a new address starts afresh. apply_services starts it again either way.
    stop_sync_worker(state, path);
    auto added = add_remote(context.app, path, context.args.text("remote_url"), context.args.text("username"),
                            std::move(password));
    // Run before the result of add_remote is examined: returning early on its error would leave
    // the worker stopped above without a restart.
    apply_services(context.app);
    TRY(std::move(added));
    (void)send_to_worker(state.sync_workers, path, sync::SyncControl::sync_now());
    // The status is read straight after the request was sent, so it need not show the outcome of
    // that sync yet.
    return reply_status(sync_status_of(state.sync_workers, path));
}

CommandResult sync_status(CommandContext& context)
{
    AppState& state = context.state();
    const auto path = open_vault_path(state);
    // A locked vault is no error here, unlike in the commands that tell the worker something.
    if (!path)
        return reply_null();
    return reply_status(sync_status_of(state.sync_workers, *path));
}

namespace {

// The open vault's worker told `control`; "no database is open" or "the open database has no remote".
CommandResult tell_open_worker(AppState& state, sync::SyncControl control)
{
    const auto path = open_vault_path(state);
    if (!path)
        return refuse("no database is open");
    // The worker is found by path, and a failed send is reported as the database having no remote.
    if (!send_to_worker(state.sync_workers, *path, control))
        return refuse("the open database has no remote");
    return reply_null();
}

}  // namespace

CommandResult sync_pause(CommandContext& context)
{
    return tell_open_worker(context.state(), sync::SyncControl::pause(context.args.flag("paused")));
}

CommandResult sync_resolve(CommandContext& context)
{
    const std::string& choice = context.args.text("choice");
    // Has no initial value; each branch below either sets it or returns.
    sync::Resolution side;
    if (choice == "mine")
        side = sync::Resolution::Mine;
    else if (choice == "theirs")
        side = sync::Resolution::Theirs;
    else
        return refuse(fmt::format("unknown resolution {}", choice));
    // Stamped only once the choice is known.
    touch_activity(context.state());
    return tell_open_worker(context.state(), sync::SyncControl::resolve(side));
}

// Tries the worker first, and only if none takes the message applies the services and tries once
// more. This lets a request succeed when the configuration has a remote but its worker was not
// running.
CommandResult sync_now(CommandContext& context)
{
    AppState& state = context.state();
    const auto path = open_vault_path(state);
    if (!path)
        return refuse("no database is open");
    if (send_to_worker(state.sync_workers, *path, sync::SyncControl::sync_now()))
        return reply_null();
    apply_services(context.app);
    if (send_to_worker(state.sync_workers, *path, sync::SyncControl::sync_now()))
        return reply_null();
    // Still no worker: a recorded error explains more than the general text, so it is preferred
    // when the status holds one.
    if (const auto status = sync_status_of(state.sync_workers, *path))
        if (const auto* error = status->get<sync::SyncStatus::Error>())
            return refuse(error->message);
    return refuse("the open database has no remote");
}

CommandResult sync_once(CommandContext& context)
{
    const std::filesystem::path& path = context.args.path("path");
    TRY(require_known_database(context.state(), path));
    // The inner TRY returns the sync's error text; only a finished run gets as far as its status.
    return reply_status(TRY(sync_database_now(context.app, path)));
}

CommandResult unsynced_changes(CommandContext& context)
{
    AppState& state = context.state();
    const std::filesystem::path& path = context.args.path("path");
    TRY(require_known_database(state, path));
    // Compares the database with the sync state file kept for it, so this needs neither an open
    // vault nor a message to the worker.
    auto changes = sync::local_changes(state_file_of(state, path), path);
    if (!changes)
        return refuse(changes.error().message());
    return reply_with([&](JsonWriter& out) { out.string(sync::unsynced_name(*changes)); });
}

CommandResult sync_download(CommandContext& context)
{
    AppHandle& app = context.app;
    AppState& state = context.state();
    const std::optional<std::filesystem::path> chosen = context.args.optional_path("path");
    const std::string& typed = context.args.text("remote_url");
    const std::string& username = context.args.text("username");
    kdbxmill::SecretText password = std::move(context.args.secret("password"));
    // The callback runs only with an open vault and its value does not matter: getting any result
    // at all means that one is open.
    if (vault::VaultAccess(state.vault).read([](const vault::OpenVault&) { return true; }))
        return refuse("lock the open database first");
    if (!chosen)
        return refuse("choose where to save the database");
    const std::filesystem::path& path = *chosen;
    // The target must come from a dialog, because the download writes a file at this path.
    TRY(require_picked_file(state, path));
    auto resolved = sync::resolve_remote_url(typed, path);
    if (!resolved)
        return refuse(resolved.error().message());
    const std::string address = std::move(*resolved);
    struct stat status{};
    // A stat that succeeds means something is already there, be it a file or a folder, and the
    // download is refused instead of replacing it.
    if (::stat(path.c_str(), &status) == 0)
        return refuse(fmt::format("{} already exists", system::path_text(path)));
    TRY(download_remote(app, path, address, username, std::move(password)));
    // Reached only after a successful download, since TRY returns on an error.
    apply_services(app);
    return reply_with([&](JsonWriter& out) { out.path(path); });
}

// Answers the last `limit` lines of the open database's merge log, oldest first. A locked vault or
// a log that does not exist yet gives an empty list, not an error.
CommandResult merge_log(CommandContext& context)
{
    AppState& state = context.state();
    const std::uint64_t limit = context.args.count("limit");
    const auto path = open_vault_path(state);
    if (!path)
        return reply_with([](JsonWriter& out) { out.begin_array().end_array(); });
    const std::filesystem::path log = sync::merge_log_path(state_file_of(state, *path));
    auto bytes = sync::read_if_present(log);
    if (!bytes)
        return refuse(bytes.error().message());
    std::vector<std::string_view> lines;
    std::string_view text;
    if (*bytes) {
        // The views in `lines` point into `bytes`, which must therefore stay alive and unchanged
        // until the reply is written.
        text = std::string_view(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
        if (!kdbxmill::is_valid_utf8(text))
            return refuse("stream did not contain valid UTF-8");
    }
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A carriage return is dropped only in front of a newline; on a last line without one it
        // stays part of the text.
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        // A newline ends a line and does not begin another: "a\nb\n" gives "a" and "b", with no
        // empty third line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    // With 10 lines and a limit of 3 this starts at 7. A limit of 10 or more starts at 0, which
    // also keeps the subtraction from wrapping; the cast is reached only with a limit below the
    // line count.
    const std::size_t start = limit >= lines.size() ? 0 : lines.size() - static_cast<std::size_t>(limit);
    return reply_with([&](JsonWriter& out) {
        out.begin_array();
        for (std::size_t i = start; i < lines.size(); ++i)
            out.string(lines[i]);
        out.end_array();
    });
}

CommandResult sync_forget(CommandContext& context)
{
    AppState& state = context.state();
    const std::filesystem::path& path = context.args.path("path");
    TRY(require_known_database(state, path));
    std::optional<config::DatabaseEntry> forgotten;
    TRY(change_configuration(state, [&](config::Config& config) {
        // Copied before clear_remote, because the username and address are needed below to find
        // the stored password.
        if (const config::DatabaseEntry* entry = config.entry(path))
            forgotten = *entry;
        config.clear_remote(path);
    }));
    apply_services(context.app);
    std::error_code error;
    // Comes after the services were applied to the cleared configuration, since a worker still
    // holding the old state could write the file again. A file that was never there sets no error.
    std::filesystem::remove(state_file_of(state, path), error);
    if (error)
        return refuse(fmt::format("could not remove the sync state: {}", kdbxmill::IoError::from_errno(error.value()).message()));
    // has_remote is tested before username and remote_url are dereferenced. A password that cannot
    // be removed is only logged, as the remote itself is already forgotten.
    if (forgotten && has_remote(*forgotten))
        if (auto removed = delete_remote_password(context.app, *forgotten->username, *forgotten->remote_url); !removed)
            fmt::print(stderr, "could not remove the remote password: {}\n", removed.error());
    return reply_null();
}

}  // namespace tarnwick::app
