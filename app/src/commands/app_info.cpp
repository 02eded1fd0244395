/*
 * Answers the front-end's questions about the program from build-time constants and, for one path,
 * the sync folder in the application state.
 */
#include "commands/app_info.hpp"

#include "dispatch/reply.hpp"
#include "state/app_state.hpp"
#include "system/path_parts.hpp"

namespace tarnwick::app {

std::filesystem::path made_databases_dir(const std::filesystem::path& sync_dir)
{
    // For example, /data/app/sync gives /data/app/databases, while a bare "sync" with no parent
    // gives sync/databases. The path is only computed; no folder is created.
    std::filesystem::path parent = system::parent_of(sync_dir);
    return (parent.empty() ? sync_dir : parent) / "databases";
}

CommandResult app_info(CommandContext& context)
{
    // If the state can't be had, TRY returns that error before any JSON is written.
    const AppState& state = *TRY(context.handler_state());
    return reply_with([&](JsonWriter& out) {
        out.begin_object();
        out.key("name").string("Tarnwick");
        out.key("version").string(TARNWICK_VERSION);
        out.key("kdbxmill_version").string(TARNWICK_KDBXMILL_VERSION);
        out.key("build_id").string(TARNWICK_BUILD_ID);
        out.key("os").string("linux");
        out.key("quick_unlock_name").string("your login password");
        // Databases are opened where they are: there is no folder they must come from.
        out.key("databases_dir").null();
        out.key("made_databases_dir").path(made_databases_dir(state.sync_dir));
        out.end_object();
    });
}

// A successful reply holding null, not an error, whatever the context.
CommandResult autofill_enabled(CommandContext&)
{
    return reply_null();
}

CommandResult autofill_open_settings(CommandContext&)
{
    return reply_null();
}

}  // namespace tarnwick::app
