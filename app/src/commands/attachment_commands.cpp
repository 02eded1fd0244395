#include "commands/attachment_commands.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "commands/change_frame.hpp"
#include "dispatch/reply.hpp"
#include "system/path_text.hpp"
#include "util/utf8.hpp"
#include "vault/edit/attachments.hpp"
#include "vault/edit/keeagent_rename.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using Refusal = kdbxmill::Result<void, std::string>;

// Our own reader inflates at most 1 GiB of a database's payload; the attachments together stay
// below it with room for the rest of the file, so that a database that takes a file still opens.
constexpr std::uint64_t attachments_limit = (std::uint64_t{1} << 30) - (std::uint64_t{64} << 20);
constexpr std::string_view too_large_text =
    "that file is too large to attach: the database could not be opened again (its attachments may hold at most "
    "960 MiB)";

std::string system_text(int error)
{
    return kdbxmill::IoError::from_errno(error).message();
}

// Created 0600 when missing, truncated when present (keeping its mode and owner); no temporary
// file: the user chose this very file.
Refusal write_file(const fs::path& path, std::span<const std::uint8_t> bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return kdbxmill::fail(system_text(errno));
    Refusal outcome;
    for (std::size_t done = 0; done < bytes.size() && outcome;) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            outcome = kdbxmill::fail(system_text(errno));
        else if (wrote == 0)
            outcome = kdbxmill::fail(std::string("failed to write whole buffer"));
        else
            done += static_cast<std::size_t>(wrote);
    }
    if (::close(fd) != 0 && outcome)
        outcome = kdbxmill::fail(system_text(errno));
    return outcome;
}

// The last component as text (what is not UTF-8 replaced by U+FFFD); none for a path ending in
// ".." or the root.
std::optional<std::string> file_name_of(fs::path path)
{
    if (path.filename() == ".")
        path = path.parent_path();
    const fs::path name = path.filename();
    if (name.empty() || name == "..")
        return std::nullopt;
    return system::lossy_text(name.native());
}

// Of what is not a regular file, the kind: nothing else has a size to check or an end to reach
// (a pipe waits for a writer, /dev/zero never ends).
std::optional<std::string_view> irregular_kind(mode_t mode)
{
    if (S_ISREG(mode))
        return std::nullopt;
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

// The whole file, in a wiping buffer sized by the file. Its kind and size are taken from the
// descriptor it is read through, so that what is checked is what is read; opened without waiting,
// so that a pipe with no writer is refused rather than waited for.
kdbxmill::Result<kdbxmill::SecretBytes, std::string> read_file(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return kdbxmill::fail(system_text(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return kdbxmill::fail(system_text(error));
    }
    if (const auto kind = irregular_kind(info.st_mode)) {
        ::close(fd);
        return kdbxmill::fail(fmt::format("only a regular file can be attached, not {}", *kind));
    }
    if (static_cast<std::uint64_t>(info.st_size) > attachments_limit) {
        ::close(fd);
        return kdbxmill::fail(std::string(too_large_text));
    }
    kdbxmill::SecretBytes bytes = kdbxmill::SecretBytes::with_capacity(static_cast<std::size_t>(info.st_size));
    for (;;) {
        if (bytes.spare().empty())
            bytes.reserve(bytes.capacity() + 4096);
        const ssize_t got = ::read(fd, bytes.spare().data(), bytes.spare().size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return kdbxmill::fail(system_text(error));
        }
        if (got == 0)
            break;
        bytes.commit(static_cast<std::size_t>(got));
        // A file that grows while it is read stops at the same limit.
        if (bytes.size() > attachments_limit) {
            ::close(fd);
            return kdbxmill::fail(std::string(too_large_text));
        }
    }
    ::close(fd);
    return bytes;
}

std::uint64_t pooled_bytes(const kdbxmill::Database& db)
{
    std::uint64_t total = 0;
    for (const auto& [id, attachment] : db.attachments)
        total += attachment.data.bytes().size();
    return total;
}

// The attachment names the page may not give or take by a rename.
Refusal check_new_name(std::string_view name, std::string_view new_name)
{
    if (kdbxmill::trim_white_space(new_name).empty())
        return kdbxmill::fail(std::string("an attachment needs a name"));
    if (name == vault::keeagent_settings_name || new_name == vault::keeagent_settings_name)
        return kdbxmill::fail(std::string("KeeAgent.settings is the SSH key's settings and keeps its name"));
    return {};
}

}  // namespace

CommandResult save_attachment(CommandContext& context)
{
    AppState& state = context.state();
    const std::string& name = context.args.text("name");
    const kdbxmill::SecretBytes bytes = TRY(with_open_vault(state, [&](const vault::OpenVault& vault) {
        return vault::find_attachment(vault.database(), context.args.text("id"), name);
    }));
    touch_activity(state);
    const std::optional<fs::path> chosen =
        ask_for_file(context.app.shell(), FileDialog{.mode = FileDialog::Mode::Save, .suggested_name = name});
    touch_activity(state);
    if (!chosen)
        return reply_null();
    // Checked before anything is written: a path the page cannot be told of is no success.
    if (!kdbxmill::is_valid_utf8(chosen->native()))
        return refuse(std::string(path_not_utf8_text));
    TRY(write_file(*chosen, bytes.span()));
    return reply_with([&](JsonWriter& out) { out.path(*chosen); });
}

CommandResult attach_file(CommandContext& context)
{
    AppState& state = context.state();
    const std::string& id = context.args.text("id");
    const std::optional<fs::path> chosen = ask_for_file(context.app.shell(), FileDialog{.mode = FileDialog::Mode::Open});
    touch_activity(state);
    if (!chosen)
        return reply_null();
    const std::optional<std::string> name = file_name_of(*chosen);
    if (!name)
        return refuse("the file has no name");
    kdbxmill::SecretBytes bytes = TRY(read_file(*chosen));
    touch_activity(state);
    TRY(change_frame(
        state,
        [&](const vault::OpenVault& open) -> kdbxmill::Result<bool, std::string> {
            if (name->empty())
                return kdbxmill::fail(std::string("an attachment needs a name"));
            if (pooled_bytes(open.database()) + bytes.size() > attachments_limit)
                return kdbxmill::fail(std::string(too_large_text));
            return true;
        },
        [&](kdbxmill::Database& db, bool) -> kdbxmill::Result<bool, vault::VaultError> {
            TRY(vault::add_attachment_to(db, id, *name, std::move(bytes)));
            return true;
        }));
    return reply_text(*name);
}

CommandResult rename_attachment(CommandContext& context)
{
    AppState& state = context.state();
    const std::string& id = context.args.text("id");
    const std::string& name = context.args.text("name");
    const std::string& new_name = context.args.text("new_name");
    if (name == new_name) {
        // No change to save, yet the worker hears of one, as after any rename.
        TRY(with_open_vault(state, [&](const vault::OpenVault& vault) -> kdbxmill::Result<bool, vault::VaultError> {
            if (auto refused = check_new_name(name, new_name); !refused)
                return kdbxmill::fail(vault::VaultError{vault::VaultError::Message{refused.error()}});
            TRY(vault::find_attachment(vault.database(), id, name));
            return true;
        }));
        if (const auto path = open_vault_path(state))
            send_local_change(state, *path);
        return reply_null();
    }
    // The bytes and the names are read from the database as the change frame has brought it up to
    // date with its file, so that a change made meanwhile elsewhere is not undone.
    TRY(change_frame(
        state,
        [&]() -> kdbxmill::Result<bool, std::string> {
            TRY(check_new_name(name, new_name));
            return true;
        },
        [&](kdbxmill::Database& db, bool) -> kdbxmill::Result<bool, vault::VaultError> {
            TRY(vault::rename_attachment_in(db, id, name, new_name));
            return true;
        }));
    return reply_null();
}

CommandResult remove_attachment(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    const std::string& name = context.args.text("name");
    TRY(change_frame(
        context.state(), []() -> kdbxmill::Result<bool, std::string> { return true; },
        [&](kdbxmill::Database& db, bool) -> kdbxmill::Result<bool, vault::VaultError> {
            TRY(vault::remove_attachment_from(db, id, name));
            return true;
        }));
    return reply_null();
}

}  // namespace tarnwick::app
