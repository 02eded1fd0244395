/*
 * Runs the native open and save dialogs and replies with what the user chose; a cancelled dialog
 * is a normal reply, not a refusal. The three pick commands share one helper, which records the
 * choice in the app state before the reply is built. Clearing a key file shows no dialog: it
 * checks the path, drops the quick-unlock key and then changes the configuration. The other
 * commands touch no state and refuse at once.
 */
#include "commands/file_dialogs.hpp"

#include "app/app_handle.hpp"
#include "commands/config_commands.hpp"
#include "commands/path_guards.hpp"
#include "config/config_writer.hpp"
#include "dispatch/reply.hpp"

namespace tarnwick::app {
namespace {

const FileFilter keepass_filter{"KeePass database", {"kdbx"}};

// Shows the dialog on the main thread and waits for it here, on the blocking pool; a choice joins
// the picked paths before anything reads it.
std::optional<std::filesystem::path> pick(CommandContext& context, FileDialog dialog)
{
    std::optional<std::filesystem::path> chosen = ask_for_file(context.app.shell(), std::move(dialog));
    // A cancelled dialog leaves the picked paths as they were.
    if (chosen)
        remember_picked_path(context.state(), *chosen);
    return chosen;
}

}  // namespace

CommandResult pick_new_database_file(CommandContext& context)
{
    const auto chosen = pick(context, FileDialog{.mode = FileDialog::Mode::Save,
                                                 .filters = {keepass_filter},
                                                 .suggested_name = "passwords.kdbx"});
    return reply_with([&](JsonWriter& out) { out.optional_path(chosen); });
}

CommandResult pick_database_file(CommandContext& context)
{
    const auto chosen = pick(context, FileDialog{.mode = FileDialog::Mode::Open, .filters = {keepass_filter}});
    // Nothing was chosen, so there is no path to look a key file up for, and the reply is a bare
    // null instead of the object.
    if (!chosen)
        return reply_null();
    const auto key_file = database_key_file(context.state(), *chosen);
    return reply_with([&](JsonWriter& out) {
        out.begin_object();
        out.key("path").path(*chosen);
        out.key("key_file").optional_path(key_file);
        out.end_object();
    });
}

CommandResult pick_key_file(CommandContext& context)
{
    const auto chosen = pick(context, FileDialog{.mode = FileDialog::Mode::Open});
    return reply_with([&](JsonWriter& out) { out.optional_path(chosen); });
}

CommandResult key_file_clear(CommandContext& context)
{
    AppState& state = context.state();
    const std::filesystem::path& path = context.args.path("path");
    // An unknown path is refused here, before the quick-unlock store or the configuration is
    // touched.
    TRY(require_known_database(state, path));
    // Whether a key was kept does not matter: none is kept afterwards.
    (void)state.quick_unlock.store->forget(path);
    // Held until the function returns, so the change to the shared configuration value and the
    // wording of a failure both happen under the lock.
    const std::lock_guard config_lock(state.config.mutex);
    auto changed = config::change_config(state.config_path, state.config.value,
                                         [&](config::Config& loaded) { loaded.set_key_file(path, std::nullopt); }, state.clock);
    if (!changed)
        return refuse(config_failure(state, changed.error()));
    return reply_null();
}

CommandResult key_file_eject(CommandContext&)
{
    return refuse("key files are kept by path here");
}

CommandResult key_file_choose(CommandContext&)
{
    return refuse("key files are kept by path here");
}

CommandResult import_database(CommandContext&)
{
    return refuse("databases are opened where they are here");
}

}  // namespace tarnwick::app
