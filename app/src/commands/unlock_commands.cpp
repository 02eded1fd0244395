/*
 * Opens a database with a key kept in the unlock store instead of a typed password, records or
 * drops the choice to keep one, and handles the notes about original key files. Unlocking checks
 * the quick-unlock state, loads the key, opens the file and installs the vault; each way this can
 * end becomes an UnlockOutcome, sent to the page as a normal reply rather than a refusal.
 * Recording the choice works the other way round and takes the key from a vault that is already
 * open.
 */
#include "commands/unlock_commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "autolock/autolock.hpp"
#include "commands/path_guards.hpp"
#include "config/config_writer.hpp"
#include "config/remembered_databases.hpp"
#include "dispatch/reply.hpp"
#include "store/time_text.hpp"
#include "system/path_text.hpp"
#include "unlock/unlock_rules.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "vault/open/key_source.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {
namespace {

// Positions here are the numeric values of ShowCause, because decode_show_cause casts one to the
// other: "owner" is 0 and "program" is 1. Reordering one side alone would swap the causes.
constexpr std::array<std::string_view, 2> show_causes = {"owner", "program"};

// Built by position as {kind, password_changed, message}, so the field order matters:
// {Kind::KeyCleared, true} sets the flag and leaves the message empty.
struct UnlockOutcome {
    enum class Kind { Unlocked, Cancelled, LockedOut, KeyCleared, Failed };
    Kind kind = Kind::Failed;
    bool password_changed = false;  // KeyCleared only
    std::string message = {};       // Failed only
};

CommandResult reply_outcome(const UnlockOutcome& outcome)
{
    return reply_with([&](JsonWriter& out) {
        out.begin_object();
        switch (outcome.kind) {
        case UnlockOutcome::Kind::Unlocked:
            out.key("outcome").string("unlocked");
            break;
        case UnlockOutcome::Kind::Cancelled:
            out.key("outcome").string("cancelled");
            break;
        case UnlockOutcome::Kind::LockedOut:
            out.key("outcome").string("locked_out");
            break;
        case UnlockOutcome::Kind::KeyCleared:
            out.key("outcome").string("key_cleared");
            out.key("password_changed").boolean(outcome.password_changed);
            break;
        case UnlockOutcome::Kind::Failed:
            out.key("outcome").string("failed");
            out.key("message").string(outcome.message);
            break;
        }
        out.end_object();
    });
}

UnlockState current_state(AppState& state, const std::filesystem::path& path)
{
    // Keeps the config from changing while the state is worked out from it. The lock ends on
    // return, so the answer is a snapshot.
    const std::lock_guard lock(state.config.mutex);
    return quick_unlock_state(state.quick_unlock, state.config.value, path, store::backup_timestamp(state.clock));
}

UnlockOutcome outcome_of(UnlockStore& store, const std::filesystem::path& path, const UnlockError& error)
{
    using Kind = UnlockOutcome::Kind;
    switch (error.kind) {
    case UnlockError::Kind::Cancelled:
        return {Kind::Cancelled};
    case UnlockError::Kind::LockedOut:
        return {Kind::LockedOut};
    // Whatever the store still holds for the path is dropped as well. The false tells the page
    // that the key was missing, not that it stopped fitting the database.
    case UnlockError::Kind::NoKey:
        (void)store.forget(path);
        return {Kind::KeyCleared, false};
    // These three forget nothing and pass the error's own text to the page.
    case UnlockError::Kind::Unavailable:
    case UnlockError::Kind::NeedsPrompt:
    case UnlockError::Kind::Failed:
        break;
    }
    return {Kind::Failed, false, error.message()};
}

UnlockOutcome unlock_with_stored_key(AppState& state, const std::filesystem::path& path, ShowCause cause)
{
    using Kind = UnlockOutcome::Kind;
    UnlockStore& store = *state.quick_unlock.store;
    // Evaluated afresh for each request, since the page may be acting on an older answer; any
    // state but Ready ends here, before the key is loaded.
    if (current_state(state, path).kind != UnlockState::Kind::Ready)
        return {Kind::Failed, false, "the stored key cannot open this database now"};
    // A request caused by a program ends quietly as cancelled when the store cannot prompt. The
    // owner's request goes on to the load and reports whatever that gives.
    if (cause == ShowCause::Program && !store.can_prompt())
        return {Kind::Cancelled};
    auto loaded = store.load(path, unlock_prompt_title(path));
    if (!loaded)
        return outcome_of(store, path, loaded.error());
    const kdbxmill::SecretKey32 key = *loaded;
    loaded = kdbxmill::fail(UnlockError::no_key());  // the result's copy of the key goes at once
    const std::optional<std::filesystem::path> key_file = database_key_file(state, path);
    kdbxmill::DatabaseKey database_key;
    // The stored key goes in as the finished composite, with no password or key file added. The
    // key file looked up above is only handed on to install_vault.
    database_key.composite = key;
    auto opened = vault::OpenVault::open(path, std::move(database_key));
    if (!opened) {
        // The store delivered a key but the database rejects it, so it would fail again on each
        // later try; it is forgotten and password_changed is true. Other open errors leave the
        // stored key in place.
        if (opened.error().is<vault::VaultError::WrongKey>()) {
            (void)store.forget(path);
            return {Kind::KeyCleared, true};
        }
        return {Kind::Failed, false, opened.error().message()};
    }
    (void)install_vault(state, std::move(*opened), path, key_file);
    return {Kind::Unlocked};
}

}  // namespace

Decoded<ShowCause> decode_show_cause(const JsonValue& value)
{
    return static_cast<ShowCause>(TRY(decode_variant(value, show_causes)));
}

std::string unlock_prompt_title(const std::filesystem::path& path)
{
    const std::filesystem::path name = path.filename();
    std::string stem;
    // A path without a real file name, such as one ending in a slash, leaves the stem empty.
    if (!name.empty() && name != "." && name != "..") {
        const std::string& text = name.native();
        const std::size_t dot = text.rfind('.');
        // Cuts the last extension only: "family.kdbx" gives "family" and "a.b.kdbx" gives "a.b". A
        // dot at index 0 begins the name itself, so ".kdbx" stays whole.
        stem = system::lossy_text(dot == std::string::npos || dot == 0 ? text : text.substr(0, dot));
    }
    return "Unlock " + stem;
}

CommandResult unlock_state(CommandContext& context)
{
    const UnlockState answer = current_state(context.state(), context.args.path("path"));
    return reply_with([&](JsonWriter& out) { write_unlock_state(out, answer); });
}

CommandResult unlock_set(CommandContext& context)
{
    AppState& state = context.state();
    const std::filesystem::path& path = context.args.path("path");
    const bool on = context.args.flag("on");
    std::optional<kdbxmill::SecretKey32> key;
    // Without a readable open vault, or when it yields no composite key, key stays empty and is
    // passed on that way. The read is finished before the config mutex is taken, so this function
    // does not hold the two together.
    vault::VaultAccess(state.vault, {}, path).read([&](const vault::OpenVault& open) {
        if (auto derived = vault::open_vault_composite_key(open))
            key = *derived;
        return true;
    });
    std::optional<UnlockError> refused;
    const std::lock_guard lock(state.config.mutex);
    auto changed = config::change_config_if(
        state.config_path, state.config.value,
        [&](config::Config& loaded) {
            // The callback can only return a bool, so the reason for a refusal is carried out
            // through refused.
            auto applied = apply_quick_unlock_choice(state.quick_unlock, loaded.database, path, on, key);
            if (!applied)
                refused = applied.error();
            return applied.has_value();
        },
        state.clock);
    key.reset();
    // Tested before changed so that the page gets the reason the choice was turned down; the
    // message below concerns the config file and names it.
    if (refused)
        return refuse(refused->message());
    if (!changed)
        return refuse(fmt::format("{}: {}", system::path_text(state.config_path), changed.error().message()));
    return reply_null();
}

CommandResult unlock_forget(CommandContext& context)
{
    (void)context.state().quick_unlock.store->forget(context.args.path("path"));
    return reply_null();
}

CommandResult unlock_with_key(CommandContext& context)
{
    AppState& state = context.state();
    // Asked once, as the command arrives: a hidden window never gets the system prompt.
    if (main_window_hidden(context.app))
        return reply_outcome({UnlockOutcome::Kind::Cancelled});
    return reply_outcome(
        unlock_with_stored_key(state, context.args.path("path"), context.args.record<ShowCause>("cause")));
}

CommandResult storage_status(CommandContext& context)
{
    AppState& state = context.state();
    // Copies the notes under their lock, so the reply is written without holding it.
    const StorageNotes notes = state.storage.with([](const StorageNotes& kept) { return kept; });
    return reply_with([&](JsonWriter& out) {
        out.begin_object();
        out.key("problem").optional_string(notes.problem);
        out.key("key_file_originals").begin_array();
        for (const std::filesystem::path& original : notes.key_file_originals)
            out.path(original);
        out.end_array();
        out.end_object();
    });
}

CommandResult key_file_answer_original(CommandContext& context)
{
    const std::filesystem::path& path = context.args.path("path");
    const bool remove = context.args.flag("delete");
    return context.state().storage.with([&](StorageNotes& notes) -> CommandResult {
        auto& originals = notes.key_file_originals;
        // The path comes from the page, so it must match a noted original before anything is
        // deleted.
        const auto listed = std::find_if(originals.begin(), originals.end(), [&](const std::filesystem::path& original) {
            return config::same_database_path(original, path);
        });
        if (listed == originals.end())
            return refuse("that file is not a key file stored in the keychain");
        // A file that is already gone counts as deleted. Any other failure returns before the
        // erase, so the original stays listed and can be answered again. With remove false, the
        // file stays and only the note goes.
        if (remove && ::unlink(path.c_str()) != 0 && errno != ENOENT)
            return refuse(fmt::format("{}: {}", system::path_text(path), std::strerror(errno)));
        originals.erase(listed);
        return reply_null();
    });
}

}  // namespace tarnwick::app
