/*
 * Writes the import previews, reports and plans as JSON objects, streaming them straight into the
 * caller's writer. Small helpers each write one complete array, and the public functions place
 * those arrays under their keys. Since the writer works in sequence, each key must be followed
 * directly by its value and each begin matched by its end. Member order in the output is simply
 * the order of the calls.
 */
#include "commands/import_json.hpp"

namespace tarnwick::app {
namespace {

// Writes a value only, so the caller must have written the key just before. An empty list still
// gives an array, [], and one file "a.pdf" of size 10 gives [{"name":"a.pdf","size":10}].
void write_planned(JsonWriter& out, const std::vector<imports::FilePlanned>& files)
{
    out.begin_array();
    for (const imports::FilePlanned& file : files) {
        out.begin_object();
        out.key("name").string(file.name);
        out.key("size").number(file.size);
        out.end_object();
    }
    out.end_array();
}

// Shared by the file import's preview and report, so a member added here appears in both.
void write_held(JsonWriter& out, const std::vector<imports::FileHeld>& held)
{
    out.begin_array();
    for (const imports::FileHeld& item : held) {
        out.begin_object();
        out.key("title").string(item.title);
        out.key("reason").string(item.reason);
        out.end_object();
    }
    out.end_array();
}

// Serves the credential report as well as both file import records; a change of its shape reaches
// all three.
void write_refused(JsonWriter& out, const std::vector<vault::ImportRefused>& refused)
{
    out.begin_array();
    for (const vault::ImportRefused& item : refused) {
        out.begin_object();
        out.key("title").string(item.title);
        out.key("kind").string(item.kind);
        out.key("reason").string(item.reason);
        out.end_object();
    }
    out.end_array();
}

// {id, title, kind} of each entry made.
template <class Entry>
void write_made(JsonWriter& out, const std::vector<Entry>& entries)
{
    // Works for an entry type that has id, title and kind members, which lets the file import and
    // the credential import use the same code.
    out.begin_array();
    for (const Entry& entry : entries) {
        out.begin_object();
        out.key("id").string(entry.id);
        out.key("title").string(entry.title);
        out.key("kind").string(entry.kind);
        out.end_object();
    }
    out.end_array();
}

// Gives an array of bare paths, not of objects as the other helpers do.
void write_paths(JsonWriter& out, const std::vector<std::filesystem::path>& paths)
{
    out.begin_array();
    for (const std::filesystem::path& path : paths)
        out.path(path);
    out.end_array();
}

}  // namespace

void write_file_import_preview(JsonWriter& out, const imports::FileImportPreview& preview)
{
    out.begin_object();
    out.key("group_title").string(preview.group_title);
    // The array stays open while the loop adds one object per existing entry that gets files; the
    // inner list of files is closed by write_planned before its object ends.
    out.key("attach").begin_array();
    for (const imports::FileAttach& attach : preview.attach) {
        out.begin_object();
        out.key("entry_id").string(attach.entry_id);
        out.key("title").string(attach.title);
        out.key("files");
        write_planned(out, attach.files);
        out.end_object();
    }
    out.end_array();
    // New entries carry a reason and no entry_id, unlike the attachments above.
    out.key("new_entries").begin_array();
    for (const imports::FileNewEntry& entry : preview.new_entries) {
        out.begin_object();
        out.key("title").string(entry.title);
        out.key("reason").string(entry.reason);
        out.key("files");
        write_planned(out, entry.files);
        out.end_object();
    }
    out.end_array();
    // In the preview this is the list of files themselves; the report gives only a number under
    // the same key.
    out.key("skipped");
    write_planned(out, preview.skipped);
    out.key("held");
    write_held(out, preview.held);
    out.key("refused");
    write_refused(out, preview.refused);
    out.key("total_bytes").number(preview.total_bytes);
    out.end_object();
}

void write_file_import_report(JsonWriter& out, const imports::FileImportReport& report)
{
    out.begin_object();
    // The braces accept only a conversion that cannot lose a value, so a count type that might not
    // fit in 64 unsigned bits would fail to compile.
    out.key("attached").number(std::uint64_t{report.attached});
    out.key("group_id").string(report.group_id);
    out.key("imported");
    write_made(out, report.imported);
    out.key("skipped").number(std::uint64_t{report.skipped});
    out.key("held");
    write_held(out, report.held);
    out.key("refused");
    write_refused(out, report.refused);
    out.end_object();
}

void write_credential_import_report(JsonWriter& out, const vault::CredentialImportReport& report)
{
    out.begin_object();
    out.key("group_id").string(report.group_id);
    out.key("group_title").string(report.group_title);
    out.key("imported");
    write_made(out, report.imported);
    // Held passkeys are given as a count alone, with no titles or reasons, whereas the file
    // import's report lists its held items.
    out.key("passkeys_held").number(std::uint64_t{report.passkeys_held});
    out.key("refused");
    write_refused(out, report.refused);
    out.end_object();
}

void write_daemon_plan(JsonWriter& out, const imports::ImportPlan& plan)
{
    out.begin_object();
    out.key("databases").begin_array();
    for (const imports::ImportDatabase& database : plan.databases) {
        out.begin_object();
        out.key("name").string(database.name);
        out.key("local_path").path(database.local_path);
        out.key("remote_url").string(database.remote_url);
        out.key("username").string(database.username);
        // The key is written whether or not the database has a key file, so the object has the
        // same members in both cases.
        out.key("key_file").optional_path(database.key_file);
        out.end_object();
    }
    out.end_array();
    // Only paths are written for these, without the details given for each entry under
    // "databases".
    out.key("existing");
    write_paths(out, plan.existing);
    out.key("unit_present").boolean(plan.unit_present);
    out.end_object();
}

void write_daemon_report(JsonWriter& out, const std::vector<std::filesystem::path>& imported,
                         const std::optional<std::string>& unit_error)
{
    out.begin_object();
    out.key("imported");
    write_paths(out, imported);
    // Written even when there is no error, so the member is present in both outcomes.
    out.key("unit_error").optional_string(unit_error);
    out.end_object();
}

}  // namespace tarnwick::app
