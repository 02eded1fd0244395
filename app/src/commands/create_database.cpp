/*
 * Builds a new database in memory, writes it under a free name, and opens it again from disk
 * before calling it created. The key file, when asked for, is drawn and saved before the database
 * is written, so a cancelled dialog leaves no database behind. The key is then made from the
 * password and the key file's text, and a copy of it is kept for the reading back. Each helper
 * returns a result whose error is the text of the refusal, and TRY passes it straight out of
 * create_database.
 */
#include "commands/create_database.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "commands/app_info.hpp"
#include "dispatch/reply.hpp"
#include "store/atomic_write.hpp"
#include "store/file_lock.hpp"
#include "system/path_text.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "vault/open/database_name.hpp"
#include "format/keys/key_clone.hpp"
#include "vault/open/key_source.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using Refusal = kdbxmill::Result<void, std::string>;

constexpr std::string_view read_back_failed_text = "the new database could not be read back, so it was removed";

// A view, not a copy: it holds only while the vector lives and is not reallocated.
std::span<const std::uint8_t> as_bytes(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.data(), bytes.size()};
}

// The canonical form when the folder can be resolved, else none.
std::optional<fs::path> resolved(const fs::path& folder)
{
    // With an error_code the call reports a missing or unreachable folder here instead of
    // throwing.
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    if (error)
        return std::nullopt;
    return canonical;
}

// A key file beside the database it opens would protect nothing the database file does not.
Refusal check_key_file_folder(const fs::path& chosen, const fs::path& databases)
{
    const fs::path parent = chosen.parent_path();
    if (parent.empty())
        return {};
    const auto parent_resolved = resolved(parent);
    const auto databases_resolved = resolved(databases);
    // Canonical forms are compared when both folders resolve, so a symbolic link or a ".." that
    // leads to the databases folder is still recognised. If either does not resolve, the paths are
    // compared as written. Only the folder itself is refused, not the folders below it.
    const bool same = parent_resolved && databases_resolved ? *parent_resolved == *databases_resolved
                                                            : parent == databases;
    if (same)
        return kdbxmill::fail(
            std::string("Keep the key file away from the database: choose another folder than the app's own."));
    return {};
}

// The chosen path, none when cancelled, or a refusal's text. Nothing is written before the
// folder check, and an existing file is never replaced.
kdbxmill::Result<std::optional<fs::path>, std::string> key_file_save_dialog(CommandContext& context,
                                                                            std::string_view name,
                                                                            const fs::path& databases,
                                                                            const kdbxmill::SecretBytes& text)
{
    const std::optional<fs::path> chosen =
        ask_for_file(context.app.shell(), FileDialog{.mode = FileDialog::Mode::Save,
                                                     .title = "Save the key file, away from the database",
                                                     .suggested_name = fmt::format("{}.keyx", name)});
    // Cancelling is a success that holds an empty optional, which the caller answers with null and
    // not with an error.
    if (!chosen)
        return std::optional<fs::path>();
    TRY(check_key_file_folder(*chosen, databases));
    if (auto written = store::write_new_atomic(*chosen, text.span()); !written)
        return kdbxmill::fail(fmt::format("{}: {}", system::path_text(*chosen), written.error().message()));
    return chosen;
}

// "Name.kdbx", else "Name 2.kdbx", "Name 3.kdbx", ...: the first name no file has. The write never
// replaces a file, so two creations at once cannot take the same name.
kdbxmill::Result<fs::path, std::string> write_numbered(const fs::path& folder, std::string_view name,
                                                       std::span<const std::uint8_t> bytes)
{
    for (std::uint64_t number = 1;; ++number) {
        const fs::path target =
            folder / (number == 1 ? fmt::format("{}.kdbx", name) : fmt::format("{} {}.kdbx", name, number));
        auto written = store::write_new_atomic(target, bytes);
        if (written)
            return target;
        // Only a name already taken moves on to the next number. Any other failure ends the loop,
        // which has no upper bound and could otherwise go on failing for ever.
        if (written.error().os_code != EEXIST)
            return kdbxmill::fail(written.error().message());
    }
}

// Takes the key file's text from memory, not from the file the user saved. No key file is a source
// of its own kind, distinct from one with empty contents.
kdbxmill::Result<kdbxmill::DatabaseKey, std::string> key_of(const kdbxmill::SecretText& password,
                                                            const std::optional<kdbxmill::SecretBytes>& key_file)
{
    const auto source = key_file ? vault::KeyFileSource::bytes(key_file->span()) : vault::KeyFileSource::none();
    auto key = vault::make_database_key(password.view(), source);
    if (!key)
        return kdbxmill::fail(key.error().message());
    return std::move(*key);
}

}  // namespace

// Replies null when the key file dialog is cancelled, and otherwise with a refusal's text or the
// description of the opened database.
CommandResult create_database(CommandContext& context)
{
    AppState& state = context.state();
    const kdbxmill::SecretText& password = context.args.secret("password");
    auto checked = vault::check_database_name(context.args.text("name"));
    if (!checked)
        return refuse(checked.error().message());
    const std::string name(*checked);
    const fs::path databases = made_databases_dir(state.sync_dir);

    std::optional<kdbxmill::SecretBytes> key_file_text;
    std::optional<fs::path> key_file;
    if (context.args.flag("key_file")) {
        {
            kdbxmill::SecretKey32 random_key;  // wiped as it goes out of scope, once the text holds it
            if (auto drawn = kdbxmill::os_random_fill(std::span(random_key.data(), 32)); !drawn)
                return refuse("random source: " + drawn.error());
            key_file_text = vault::key_file_text(random_key.span());
        }
        key_file = TRY(key_file_save_dialog(context, name, databases, *key_file_text));
        if (!key_file)
            return reply_null();
    }
    if (password.view().empty())
        return refuse("a password is required");

    kdbxmill::DatabaseKey key = TRY(key_of(password, key_file_text));
    // The copy must be taken here, since save takes the first key by move and leaves nothing to
    // read the file back with.
    kdbxmill::DatabaseKey read_back_key = kdbxmill::clone_key(key);
    const kdbxmill::Database db = vault::new_database(name, context.app.services().new_database_kdf, state.clock);
    std::vector<std::uint8_t> bytes;
    // The whole file is built in memory, so a failure here has put no database on disk.
    if (auto saved = db.save(bytes, std::move(key)); !saved)
        return refuse("save: " + saved.error().message());
    // 0700 leaves the folder open to its owner only.
    if (auto made = store::make_dirs(databases, 0700); !made)
        return refuse(made.error().message());
    // The path can carry a number that the database's own name does not: with "Home.kdbx" taken,
    // the file is "Home 2.kdbx" while new_database was given "Home".
    const fs::path path = TRY(write_numbered(databases, name, as_bytes(bytes)));

    // Opened from the path and not from the bytes in memory, so the test covers what really
    // reached the disk.
    auto opened = vault::OpenVault::open(path, std::move(read_back_key));
    if (!opened) {
        std::error_code ignored;
        // The path was created by this call, as write_numbered never replaces a file, so no older
        // database can be hit here.
        fs::remove(path, ignored);
        return refuse(std::string(read_back_failed_text));
    }
    // Only the key file's path is handed on, not its text; it is none when no key file was asked
    // for.
    const Opened answer = after_password_open(state, std::move(*opened), path, key_file);
    return reply_with([&](JsonWriter& out) { write_opened(out, answer); });
}

}  // namespace tarnwick::app
