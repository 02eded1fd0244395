/*
 * Answers the page's reads and changes of the configuration and decodes the settings it sends.
 * Reads copy what they need under the config mutex and write the JSON from the copy. Changes hold
 * that mutex across change_config, whose callback edits the configuration and takes the copy the
 * reply is made from. config_set then passes the change on to the services, once the mutex is
 * released.
 */
#include "commands/config_commands.hpp"

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "commands/config_json.hpp"
#include "config/config_writer.hpp"
#include "config/memory_lock.hpp"
#include "dispatch/reply.hpp"
#include "system/path_text.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {
namespace {

// In the order of config::EntrySort: decode_settings casts the matched index to that enum, so
// "modified" becomes the value 2. Reordering one of them alone would swap the sorts without a
// compile error.
constexpr std::string_view entry_sorts[] = {"title", "created", "modified"};

// The decoder keeps a reference to the target, so the field must not outlive the settings it
// fills.
template <class Number>
RecordField whole_number(std::string_view name, Number& target)
{
    return {name, [&target](const JsonValue& v) -> Decoded<void> {
                target = static_cast<Number>(TRY(decode_u64(v)));
                return {};
            }};
}

RecordField flag(std::string_view name, bool& target)
{
    return {name, [&target](const JsonValue& v) -> Decoded<void> {
                target = TRY(decode_bool(v));
                return {};
            }};
}

// "{}: {}": the configuration file's path, then the lock's or the save's text.
}  // namespace

std::string config_failure(const AppState& state, const config::ConfigError& error)
{
    return fmt::format("{}: {}", system::path_text(state.config_path), error.message());
}

Decoded<config::Settings> decode_settings(const JsonValue& value)
{
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "backups_to_keep holds any whole number");
    config::Settings s;
    std::size_t sort = 0;
    const RecordField fields[] = {
        whole_number("lock_after_secs", s.lock_after_secs),
        flag("lock_on_hide", s.lock_on_hide),
        whole_number("clipboard_clear_secs", s.clipboard_clear_secs),
        whole_number("backups_to_keep", s.backups_to_keep),
        whole_number("poll_interval_secs", s.poll_interval_secs),
        whole_number("password_check_days", s.password_check_days),
        flag("browser_integration", s.browser_integration),
        {"entry_sort",
         [&sort](const JsonValue& v) -> Decoded<void> {
             sort = TRY(decode_variant(v, entry_sorts));
             return {};
         }},
        flag("ssh_agent", s.ssh_agent),
        flag("lock_memory", s.lock_memory),
    };
    TRY(decode_record(value, RecordShape{"struct Settings"}, fields));
    // Reached only when the whole record has decoded, so the index is one that entry_sorts has.
    s.entry_sort = static_cast<config::EntrySort>(sort);
    return s;
}

CommandResult config_get(CommandContext& context)
{
    AppState& state = context.state();
    const config::Config copy = state.config.with([](const config::Config& c) { return c; });
    return reply_with([&](JsonWriter& out) { write_config(out, copy); });
}

CommandResult recent_databases(CommandContext& context)
{
    AppState& state = context.state();
    const auto copy = state.config.with([](const config::Config& c) { return c.database; });
    return reply_with([&](JsonWriter& out) { write_database_list(out, copy); });
}

CommandResult config_set(CommandContext& context)
{
    AppState& state = context.state();
    const config::Settings& settings = context.args.record<config::Settings>("settings");
    bool ssh_agent_before = false;
    bool lock_memory_before = false;
    config::Config answer;
    {
        const std::lock_guard config_lock(state.config.mutex);
        auto changed = config::change_config(state.config_path, state.config.value, [&](config::Config& loaded) {
            // The earlier values are taken inside the callback, under the same mutex as the
            // change, so the comparisons below see exactly what this call replaced.
            ssh_agent_before = loaded.settings.ssh_agent;
            lock_memory_before = loaded.settings.lock_memory;
            loaded.settings = settings;
            {
                // config then vault: the one nesting a settings change makes.
                (void)vault::VaultAccess(state.vault).set_backups_to_keep(settings.backups_to_keep);
            }
            answer = loaded;
        });
        if (!changed)
            return refuse(config_failure(state, changed.error()));
    }
    // Both locks are released: what the change sets off may take them again.
    Services& services = context.app.services();
    services.apply_services(context.app);
    // Acts only on a real switch: false before and true now calls apply_memory_lock(true), while
    // saving the same value again skips the call.
    if (settings.lock_memory != lock_memory_before)
        (void)services.apply_memory_lock(settings.lock_memory);  // kept for memory_lock_status
    // Only a flipped flag restarts the agent; saving some other setting leaves it running.
    if (settings.ssh_agent != ssh_agent_before)
        services.restart_ssh_agent(context.app, settings.ssh_agent);
    return reply_with([&](JsonWriter& out) { write_config(out, answer); });
}

CommandResult forget_database(CommandContext& context)
{
    AppState& state = context.state();
    const std::filesystem::path& path = context.args.path("path");
    // Whether a key was kept does not matter: none is kept afterwards.
    (void)state.quick_unlock.store->forget(path);
    std::vector<config::DatabaseEntry> remaining;
    // Taken after the key store has done its work, so that work never holds up others waiting for
    // the configuration.
    const std::lock_guard config_lock(state.config.mutex);
    auto changed = config::change_config(state.config_path, state.config.value, [&](config::Config& loaded) {
        loaded.remove_database(path);
        remaining = loaded.database;
    });
    if (!changed)
        return refuse(config_failure(state, changed.error()));
    return reply_with([&](JsonWriter& out) { write_database_list(out, remaining); });
}

CommandResult memory_lock_status(CommandContext&)
{
    // The status comes as finished JSON and goes in raw; written as a string it would be quoted
    // and escaped.
    return reply_with([](JsonWriter& out) { out.raw(config::memory_lock_status().to_json()); });
}

// Refuses every call and ignores the path its row declares; the page gets this text as the answer.
CommandResult delete_database(CommandContext&)
{
    return refuse("databases are deleted by hand here");
}

}  // namespace tarnwick::app
