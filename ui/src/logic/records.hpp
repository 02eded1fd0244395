#pragma once
// The back end's replies as the page reads them. Keys are the back end's; a key the page does not
// know is ignored, and every record decodes through decode_value so the bridge reports where a
// reply did not match.
#include "logic/decode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::ui {

struct VaultStatus {
    bool open = false;
    std::optional<std::string> name;
    std::optional<std::string> path;
    bool is_kdbx3 = false;
    bool recycle_bin = false;
    bool operator==(const VaultStatus&) const = default;
};

struct Opened {
    VaultStatus status;
    bool offer_unlock = false;
};

struct AppInfo {
    std::string name, version, kdbxmill_version, build_id, os, quick_unlock_name;
    std::optional<std::string> databases_dir, made_databases_dir;
};

struct DatabaseEntry {
    std::string path;
    std::optional<std::string> key_file;
    std::optional<std::string> remote_url;
    std::optional<std::string> username;
};

struct PickedDatabase {
    std::string path;
    std::optional<std::string> key_file;
};

struct UnlockState {
    // "unavailable", "not_offered", "declined", "ready", "password_due", "start_of_run",
    // "needs_password"
    std::string state;
    std::string reason;
    bool on = false;
};

struct UnlockOutcome {
    // "unlocked", "cancelled", "locked_out", "key_cleared", "failed"
    std::string outcome;
    bool password_changed = false;
    std::string message;
};

// The settings go back to the back end whole, so the page keeps the object it was sent and reads
// only the keys it shows.
struct Config {
    Json settings;
    std::uint64_t password_check_days = 14;
    std::string entry_sort = "title";
    std::vector<DatabaseEntry> databases;
    // The remembered database with exactly this path, or none.
    const DatabaseEntry* entry(std::string_view path) const;
};

// One database of the headless sync daemon, as its takeover would bring it across.
struct ImportDatabase {
    std::string name, local_path, remote_url, username;
    std::optional<std::string> key_file;
};

struct ImportPlan {
    std::vector<ImportDatabase> databases;
    std::vector<std::string> existing; // the local paths the application already remembers
    bool unit_present = false;
};

struct SyncStatus {
    // "idle", "syncing", "paused", "deferred", "error", "conflict"
    std::string state;
    std::optional<std::string> synced_at;
    std::string message;
    bool rekeyed = false;
    std::string sidecar_path, detected_at;
    bool operator==(const SyncStatus&) const = default;
};

struct StatusEvent {
    std::string path;
    SyncStatus status;
};

struct WindowShown {
    std::string cause; // "owner" | "program"
};

struct GroupNode {
    std::string id;
    std::string name;
    std::optional<std::string> notes;
    std::optional<std::int64_t> icon;
    std::uint64_t entry_count = 0;
    bool is_recycle_bin = false;
    std::vector<GroupNode> children;
};

struct EntrySummary {
    std::string id, group_id, title;
    std::optional<std::string> username, url;
    std::optional<std::int64_t> icon;
    std::vector<std::string> tags;
    bool expired = false, has_totp = false, has_password = false, has_passkey = false;
    std::string created, modified;
    bool operator==(const EntrySummary&) const = default;
};

struct FieldView {
    std::string name;
    std::optional<std::string> value;
    bool is_protected = false;
};

struct AttachmentView {
    std::uint64_t id = 0;  // the attachment pool's number for it; the page shows only name and size
    std::string name;
    std::uint64_t size = 0;
};

struct TimesView {
    std::optional<std::string> creation, last_modification, last_access, expiry;
    bool expires = false;
};

struct EntryView {
    std::string id, group_id, title;
    std::optional<std::int64_t> icon;
    std::vector<FieldView> fields;
    std::vector<std::string> tags, extra_urls;
    std::vector<AttachmentView> attachments;
    TimesView times;
    std::uint64_t history_count = 0;
    bool has_totp = false;
};

struct OtpView {
    std::string code;
    std::uint64_t seconds_left = 0;
    std::uint64_t period = 30;
};

struct SshKeyRow {
    std::string title;
    std::optional<std::string> line, fingerprint, problem;
    bool passphrase = false;
};

// A reply the page does not read ("nothing" in the command table): any value decodes.
struct Nothing {};

void decode_value(const Json& j, VaultStatus& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, Opened& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, AppInfo& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, DatabaseEntry& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, PickedDatabase& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, UnlockState& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, UnlockOutcome& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, Config& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, ImportDatabase& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, ImportPlan& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, SyncStatus& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, StatusEvent& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, WindowShown& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, GroupNode& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, EntrySummary& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, FieldView& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, AttachmentView& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, TimesView& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, EntryView& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, OtpView& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, SshKeyRow& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, Nothing& out, std::string_view path, DecodeError& err);

// Depth-first: the node itself, else the first match among its children in order.
const GroupNode* find_group(const GroupNode& root, std::string_view id);
// Whether the group sought is a recycle bin or lies anywhere below one.
bool under_bin(const GroupNode& node, std::string_view id, bool inside = false);

} // namespace tarnwick::ui
