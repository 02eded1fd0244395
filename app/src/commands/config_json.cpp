/*
 * Turns the configuration structs into JSON in one forward pass over a JsonWriter, the keys coming
 * out in the order of the calls. write_config is the outermost: it opens the object and hands the
 * settings and the database list to the functions above it. Each write function produces one
 * complete value, so a caller writes the key first and then calls it for the value.
 */
#include "commands/config_json.hpp"

namespace tarnwick::app {
namespace {

std::string_view entry_sort_name(config::EntrySort sort)
{
    switch (sort) {
    case config::EntrySort::Title: return "title";
    case config::EntrySort::Created: return "created";
    case config::EntrySort::Modified: return "modified";
    }
    // Reached only by a value outside the three enumerators. The switch has no default, so a
    // compiler can warn when a new enumerator is not handled.
    return "title";
}

}  // namespace

void write_settings(JsonWriter& out, const config::Settings& settings)
{
    out.begin_object();
    out.key("lock_after_secs").number(settings.lock_after_secs);
    out.key("lock_on_hide").boolean(settings.lock_on_hide);
    out.key("clipboard_clear_secs").number(settings.clipboard_clear_secs);
    out.key("backups_to_keep").number(static_cast<std::uint64_t>(settings.backups_to_keep));
    out.key("poll_interval_secs").number(settings.poll_interval_secs);
    out.key("password_check_days").number(settings.password_check_days);
    out.key("browser_integration").boolean(settings.browser_integration);
    out.key("entry_sort").string(entry_sort_name(settings.entry_sort));
    out.key("ssh_agent").boolean(settings.ssh_agent);
    out.key("lock_memory").boolean(settings.lock_memory);
    out.end_object();
}

void write_database_entry(JsonWriter& out, const config::DatabaseEntry& entry)
{
    out.begin_object();
    out.key("path").path(entry.path);
    out.key("key_file").optional_path(entry.key_file);
    out.key("last_opened").optional_string(entry.last_opened);
    // From here on an unset field leaves its key out, while the two optional fields above have
    // their keys written in either case.
    if (entry.remote_url)
        out.key("remote_url").string(*entry.remote_url);
    if (entry.username)
        out.key("username").string(*entry.username);
    if (entry.password_checked)
        out.key("password_checked").string(*entry.password_checked);
    // Presence is tested, not the value: a quick_unlock set to false is still written, as false.
    if (entry.quick_unlock)
        out.key("quick_unlock").boolean(*entry.quick_unlock);
    out.end_object();
}

void write_database_list(JsonWriter& out, const std::vector<config::DatabaseEntry>& list)
{
    out.begin_array();
    for (const config::DatabaseEntry& entry : list)
        write_database_entry(out, entry);
    out.end_array();
}

void write_config(JsonWriter& out, const config::Config& config)
{
    out.begin_object();
    out.key("settings");
    write_settings(out, config.settings);
    out.key("database");
    write_database_list(out, config.database);
    // Without a recorded export the key is absent, not null. The counts keep the order of the
    // stored vector.
    if (config.last_export) {
        out.key("last_export").begin_object();
        out.key("at").string(config.last_export->at);
        out.key("database").string(config.last_export->database);
        out.key("counts").begin_array();
        for (const config::KindCount& count : config.last_export->counts) {
            out.begin_object();
            out.key("kind").string(count.kind);
            out.key("count").number(static_cast<std::uint64_t>(count.count));
            out.end_object();
        }
        out.end_array();
        out.end_object();
    }
    out.end_object();
}

}  // namespace tarnwick::app
