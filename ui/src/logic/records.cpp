/*
 * Turns the back end's JSON replies into the page's records and searches the group tree they
 * bring. Each object is read through a Fields bound to the value, its path and a shared
 * DecodeError, and nested records and lists go through their own decode_value with a longer path.
 * Records with a state or outcome read that tag first, since it settles which other keys matter.
 * After a failure the caller has to look at the DecodeError, because `out` may be partly filled.
 * find_group and under_bin then walk the decoded tree for the menu code.
 */
#include "logic/records.hpp"

namespace tarnwick::ui {

void decode_value(const Json& j, VaultStatus& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("open", out.open);
    f.opt("name", out.name);
    f.opt("path", out.path);
    f.or_default("is_kdbx3", out.is_kdbx3);
    f.or_default("recycle_bin", out.recycle_bin);
}

void decode_value(const Json& j, Opened& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("status", out.status);
    f.req("offer_unlock", out.offer_unlock);
}

void decode_value(const Json& j, AppInfo& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("name", out.name);
    f.req("version", out.version);
    f.req("kdbxmill_version", out.kdbxmill_version);
    f.req("build_id", out.build_id);
    f.req("os", out.os);
    f.req("quick_unlock_name", out.quick_unlock_name);
    f.opt("databases_dir", out.databases_dir);
    f.opt("made_databases_dir", out.made_databases_dir);
}

void decode_value(const Json& j, DatabaseEntry& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("path", out.path);
    f.opt("key_file", out.key_file);
    f.opt("remote_url", out.remote_url);
    f.opt("username", out.username);
}

void decode_value(const Json& j, PickedDatabase& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("path", out.path);
    f.opt("key_file", out.key_file);
}

void decode_value(const Json& j, UnlockState& out, std::string_view path, DecodeError& err)
{
    // The tag is read before anything else; without it there is no telling which keys to expect.
    out.state = read_tag(j, "state", path, err);
    if (err.failed())
        return;
    // The states that carry no further keys. One added to the back end must be listed here, or the
    // whole reply is refused as an unknown variant.
    static constexpr std::string_view plain[] = {"not_offered", "declined", "ready", "password_due",
                                                 "start_of_run", "needs_password"};
    // The only state with details, and both of them are required; in the other states reason and
    // on keep the values they had.
    if (out.state == "unavailable") {
        Fields f(j, path, err);
        f.req("reason", out.reason);
        f.req("on", out.on);
        return;
    }
    for (auto s : plain)
        if (out.state == s)
            return;
    unknown_variant(err, path, "state", out.state);
}

// Two outcomes bring a key of their own: key_cleared needs password_changed and failed needs
// message. The other three known ones are accepted by the tag alone, and anything else is an
// error.
void decode_value(const Json& j, UnlockOutcome& out, std::string_view path, DecodeError& err)
{
    out.outcome = read_tag(j, "outcome", path, err);
    if (err.failed())
        return;
    Fields f(j, path, err);
    if (out.outcome == "key_cleared")
        f.req("password_changed", out.password_changed);
    else if (out.outcome == "failed")
        f.req("message", out.message);
    else if (out.outcome != "unlocked" && out.outcome != "cancelled" && out.outcome != "locked_out")
        unknown_variant(err, path, "outcome", out.outcome);
}

void decode_value(const Json& j, Config& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("settings", out.settings);
    // Without this stop a missing settings key would go on to the object check below, which would
    // inspect a value that was never read.
    if (!f.ok())
        return;
    // settings is kept as raw JSON, so any kind of value gets this far; it has to be an object
    // before keys are read from it.
    if (!out.settings.is_object())
        return expect_failure(err, join_path(path, "settings"), "an object", out.settings);
    // A second reader over the nested object, with the longer path so that a failure in it names
    // settings too.
    Fields s(out.settings, join_path(path, "settings"), err);
    s.or_default("password_check_days", out.password_check_days);
    s.or_default("entry_sort", out.entry_sort);
    // Read from the outer object, beside settings and not inside it. The key is singular although
    // it holds a list.
    f.or_default("database", out.databases);
}

// The comparison is exact, with no tidying of the path, and the first match wins. The pointer
// leads into `databases`, so it must not be kept after that vector changes or the Config goes
// away.
const DatabaseEntry* Config::entry(std::string_view path) const
{
    for (const auto& d : databases)
        if (d.path == path)
            return &d;
    return nullptr;
}

void decode_value(const Json& j, ImportDatabase& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("name", out.name);
    f.req("local_path", out.local_path);
    f.req("remote_url", out.remote_url);
    f.req("username", out.username);
    f.opt("key_file", out.key_file);
}

void decode_value(const Json& j, ImportPlan& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("databases", out.databases);
    f.or_default("existing", out.existing);
    f.or_default("unit_present", out.unit_present);
}

// The state decides which members are filled; the rest keep their earlier values, so decode into a
// fresh record. For example, an error reply sets message but leaves synced_at and sidecar_path
// alone.
void decode_value(const Json& j, SyncStatus& out, std::string_view path, DecodeError& err)
{
    out.state = read_tag(j, "state", path, err);
    if (err.failed())
        return;
    Fields f(j, path, err);
    if (out.state == "idle") {
        // Idle without a last sync is valid: a missing or null `last` leaves synced_at unset. Once
        // it is there, synced_at is required inside it.
        if (const Json* last = f.raw("last"); last && !last->is_null()) {
            Fields l(*last, join_path(path, "last"), err);
            std::string at;
            l.req("synced_at", at);
            out.synced_at = at;
        }
    } else if (out.state == "error") {
        f.req("message", out.message);
    } else if (out.state == "conflict") {
        // The conflict details are not required, so a bare conflict state still decodes.
        f.or_default("rekeyed", out.rekeyed);
        f.or_default("sidecar_path", out.sidecar_path);
        f.or_default("detected_at", out.detected_at);
    } else if (out.state != "syncing" && out.state != "paused" && out.state != "deferred") {
        // syncing, paused and deferred have nothing more to read; any state not named in this
        // chain ends here.
        unknown_variant(err, path, "state", out.state);
    }
}

// The reply is flat, with the status keys beside path. {"path": "a.kdbx", "state": "error",
// "message": "x"} gives path a.kdbx and a status of error with message x.
void decode_value(const Json& j, StatusEvent& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("path", out.path);
    // The same value and path are passed on because there is no nested status object. It is
    // skipped after a failure, so the first error is the one that stands.
    if (f.ok())
        decode_value(j, out.status, path, err);
}

void decode_value(const Json& j, WindowShown& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("cause", out.cause);
    // The cause is checked only once it has been read, so a missing key is not reported as an
    // unknown variant as well.
    if (f.ok() && out.cause != "owner" && out.cause != "program")
        unknown_variant(err, path, "cause", out.cause);
}

// Calls itself through `children`, one level for each level of groups, so a bad key deep in the
// tree fails the decoding of the whole tree.
void decode_value(const Json& j, GroupNode& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("id", out.id);
    f.req("name", out.name);
    f.opt("notes", out.notes);
    f.opt("icon", out.icon);
    f.or_default("entry_count", out.entry_count);
    f.or_default("is_recycle_bin", out.is_recycle_bin);
    f.or_default("children", out.children);
}

// group_id is required here because entry_state looks it up in the tree to tell whether the entry
// is in the bin. The password itself is not read, only whether there is one.
void decode_value(const Json& j, EntrySummary& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("id", out.id);
    f.req("group_id", out.group_id);
    f.req("title", out.title);
    f.opt("username", out.username);
    f.opt("url", out.url);
    f.opt("icon", out.icon);
    f.or_default("tags", out.tags);
    f.or_default("expired", out.expired);
    f.or_default("has_totp", out.has_totp);
    f.or_default("has_password", out.has_password);
    f.or_default("has_passkey", out.has_passkey);
    f.or_default("created", out.created);
    f.or_default("modified", out.modified);
}

void decode_value(const Json& j, FieldView& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("name", out.name);
    f.opt("value", out.value);
    // The member has another name than the key because protected is a C++ keyword. The flag is
    // required while the value may be absent, so a field can be listed without its content.
    f.req("protected", out.is_protected);
}

void decode_value(const Json& j, AttachmentView& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.or_default("id", out.id);
    f.req("name", out.name);
    f.req("size", out.size);
}

void decode_value(const Json& j, TimesView& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.opt("creation", out.creation);
    f.opt("last_modification", out.last_modification);
    f.opt("last_access", out.last_access);
    f.opt("expiry", out.expiry);
    // Kept apart from expiry: a date may be present while expires is false.
    f.or_default("expires", out.expires);
}

// Unlike in EntrySummary, group_id is not required here, but fields and times are, so an entry
// without them is refused.
void decode_value(const Json& j, EntryView& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("id", out.id);
    f.or_default("group_id", out.group_id);
    f.req("title", out.title);
    f.opt("icon", out.icon);
    f.req("fields", out.fields);
    f.or_default("tags", out.tags);
    f.or_default("extra_urls", out.extra_urls);
    f.or_default("attachments", out.attachments);
    f.req("times", out.times);
    f.or_default("history_count", out.history_count);
    f.or_default("has_totp", out.has_totp);
}

void decode_value(const Json& j, OtpView& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("code", out.code);
    f.req("seconds_left", out.seconds_left);
    f.or_default("period", out.period);
}

// No key is required, so a row with only a problem and no line or fingerprint still decodes.
void decode_value(const Json& j, SshKeyRow& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.or_default("title", out.title);
    f.opt("line", out.line);
    f.opt("fingerprint", out.fingerprint);
    f.opt("problem", out.problem);
    f.or_default("passphrase", out.passphrase);
}

// Neither the value nor the error is touched, so this cannot fail, whatever the reply holds.
void decode_value(const Json&, Nothing&, std::string_view, DecodeError&) {}

// The pointer leads into the tree given, so it is good only while that tree lives and its children
// are unchanged. An unknown id gives nullptr.
const GroupNode* find_group(const GroupNode& root, std::string_view id)
{
    if (root.id == id)
        return &root;
    for (const auto& child : root.children)
        if (const GroupNode* hit = find_group(child, id))
            return hit;
    return nullptr;
}

bool under_bin(const GroupNode& node, std::string_view id, bool inside)
{
    // Once a bin is met on the way down, the flag stays true for all below it. With a root holding
    // a bin that holds a group Old, the search for Old goes false at the root, true at the bin,
    // and answers true.
    inside = inside || node.is_recycle_bin;
    if (node.id == id)
        return inside;
    for (const auto& child : node.children)
        if (under_bin(child, id, inside))
            return true;
    // False means either that the group lies outside a bin or that the id is not in the tree;
    // callers that need to tell these apart must ask find_group.
    return false;
}

} // namespace tarnwick::ui
