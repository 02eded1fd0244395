#pragma once
// What a merge of two copies of a database reports: on success a MergeLog with its warnings
// (finished texts) and its events (plain data the callers turn into text themselves), on failure
// a MergeError. Nothing here refers back to either database.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "db/types/ids.hpp"
#include "db/types/tree_errors.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace kdbxmill {

enum class MergeEventKind : std::uint8_t { Created, Deleted, Moved, Updated };

// A field of the destination's Meta that the merge changed.
class MetadataField {
public:
    enum class Kind : std::uint8_t { Name, Description, DefaultUserName, Colour, RecycleBin, TemplatesGroup, CustomDataItem };

    static MetadataField name() { return MetadataField(Kind::Name); }
    static MetadataField description() { return MetadataField(Kind::Description); }
    static MetadataField default_username() { return MetadataField(Kind::DefaultUserName); }
    static MetadataField colour() { return MetadataField(Kind::Colour); }
    static MetadataField recycle_bin() { return MetadataField(Kind::RecycleBin); }
    static MetadataField templates_group() { return MetadataField(Kind::TemplatesGroup); }
    // The item of Meta's custom data with this key.
    static MetadataField custom_data(std::string key) { return MetadataField(Kind::CustomDataItem, std::move(key)); }

    Kind kind() const { return kind_; }
    // The key of a CustomDataItem field; empty for the other kinds.
    const std::string& custom_data_key() const { return key_; }

    friend bool operator==(const MetadataField&, const MetadataField&) = default;

private:
    explicit MetadataField(Kind kind, std::string key = {}) : kind_(kind), key_(std::move(key)) {}

    Kind kind_;
    std::string key_;
};

// What changed: an entry, a group, a custom icon or a Meta field of the destination, or one of
// its deletion records (named by the id it holds).
class MergeEventTarget {
public:
    enum class Kind : std::uint8_t { Entry, Group, CustomIcon, Metadata, DeletionRecord };

    static MergeEventTarget entry(EntryId id) { return MergeEventTarget(id); }
    static MergeEventTarget group(GroupId id) { return MergeEventTarget(id); }
    static MergeEventTarget custom_icon(CustomIconId id) { return MergeEventTarget(id); }
    static MergeEventTarget metadata(MetadataField field) { return MergeEventTarget(std::move(field)); }
    static MergeEventTarget deletion_record(Uuid id) { return MergeEventTarget(id); }

    Kind kind() const { return static_cast<Kind>(id_.index()); }
    // The carried value of the matching kind, nullptr for the other kinds.
    const EntryId* entry_id() const { return std::get_if<EntryId>(&id_); }
    const GroupId* group_id() const { return std::get_if<GroupId>(&id_); }
    const CustomIconId* custom_icon_id() const { return std::get_if<CustomIconId>(&id_); }
    const MetadataField* metadata_field() const { return kind() == Kind::Metadata ? &field_ : nullptr; }
    const Uuid* deletion_record_id() const { return std::get_if<Uuid>(&id_); }

    friend bool operator==(const MergeEventTarget&, const MergeEventTarget&) = default;

private:
    // Alternatives in the order of Kind; the Metadata case keeps its field beside them.
    using Id = std::variant<EntryId, GroupId, CustomIconId, std::monostate, Uuid>;
    explicit MergeEventTarget(Id id) : id_(id) {}
    explicit MergeEventTarget(MetadataField field) : id_(std::monostate{}), field_(std::move(field)) {}

    Id id_;
    MetadataField field_ = MetadataField::name();
};

struct MergeEvent {
    MergeEventTarget target;
    MergeEventKind kind;

    // "(Entry 0123…, Created)", "(Metadata CustomData(key), Updated)": for diagnostics and tests.
    std::string debug_string() const;

    friend bool operator==(const MergeEvent&, const MergeEvent&) = default;
};

struct MergeLog {
    std::vector<std::string> warnings;  // in the order the merge produced them
    std::vector<MergeEvent> events;     // in the order the merge made the changes

    friend bool operator==(const MergeLog&, const MergeLog&) = default;
};

class MergeError {
public:
    enum class Kind : std::uint8_t { EntriesDiverged, GroupsDiverged, HistoryConflict, GroupMove };

    static MergeError entries_diverged(EntryId id) { return MergeError(Kind::EntriesDiverged, id); }
    static MergeError groups_diverged(GroupId id) { return MergeError(Kind::GroupsDiverged, id); }
    static MergeError history_conflict(EntryId id, Timestamp time) { return MergeError(Kind::HistoryConflict, HistoryConflictData{id, time}); }
    static MergeError group_move(GroupMoveError error) { return MergeError(Kind::GroupMove, error); }

    Kind kind() const { return kind_; }
    // The carried data of the matching kind, nullptr for the other kinds.
    const EntryId* entry_id() const;
    const GroupId* group_id() const { return std::get_if<GroupId>(&data_); }
    const Timestamp* history_time() const;
    const GroupMoveError* group_move_error() const { return std::get_if<GroupMoveError>(&data_); }

    // The display text; for GroupMove exactly the carried error's text.
    std::string message() const;

    friend bool operator==(const MergeError&, const MergeError&) = default;

private:
    struct HistoryConflictData {
        EntryId entry;
        Timestamp time;
        friend bool operator==(const HistoryConflictData&, const HistoryConflictData&) = default;
    };
    using Data = std::variant<EntryId, GroupId, HistoryConflictData, GroupMoveError>;
    MergeError(Kind kind, Data data) : kind_(kind), data_(std::move(data)) {}

    Kind kind_;
    Data data_;
};

// A time as merge texts show it: "2024-01-02 03:04:05", UTC, no zone letter, no fraction.
std::string merge_time_text(const Timestamp& time);

}  // namespace kdbxmill
