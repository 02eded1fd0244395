#pragma once
// An entry version. The same record serves an entry's current version and each version in its
// history; history versions never carry a history of their own.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/types/auto_type.hpp"
#include "db/types/color.hpp"
#include "db/types/custom_data.hpp"
#include "db/types/field_map.hpp"
#include "db/types/icon.hpp"
#include "db/types/ids.hpp"
#include "db/types/times.hpp"
#include "db/types/value.hpp"

namespace kdbxmill {

// The names of the standard string fields; any other name is a custom field.
namespace standard_field {
inline constexpr std::string_view title = "Title";
inline constexpr std::string_view username = "UserName";
inline constexpr std::string_view password = "Password";
inline constexpr std::string_view url = "URL";
inline constexpr std::string_view notes = "Notes";
}  // namespace standard_field

// Field names look up without building a std::string key.
struct FieldNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};
using AttachmentMap = std::unordered_map<std::string, AttachmentId, FieldNameHash, std::equal_to<>>;

class Entry {
public:
    EntryId id;
    GroupId parent;
    FieldMap fields;
    AttachmentMap attachments;  // attachment name -> pooled attachment
    std::vector<std::string> tags;
    Times times;
    std::optional<IconId> icon;
    std::optional<Color> foreground_color;
    std::optional<Color> background_color;
    std::optional<std::string> override_url;
    std::optional<AutoType> auto_type;
    bool quality_check = true;
    std::optional<GroupId> previous_parent_group;
    CustomData custom_data;
    std::optional<std::vector<Entry>> history;  // newest first after pushes; absent: no list at all

    Entry() = default;
    Entry(Entry&&) noexcept = default;
    Entry& operator=(Entry&&) noexcept = default;
    // Copies of protected values must be explicit: see clone_deep.
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // An entry as the tree editing creates it: no fields, the five times equal to `now`, an
    // empty (present) history.
    static Entry create(EntryId id, GroupId parent, Timestamp now);

    // An independent copy equal to this version: protected values in new secret buffers, the same
    // attachment ids (the pools are not touched), the history copied version by version.
    Entry clone_deep() const;
    // The same copy of this version alone: its history absent.
    Entry clone_version() const;

    // The text of a field, protected or not, as a view into the value (never a copy). Exact,
    // case-sensitive names.
    std::optional<std::string_view> get(std::string_view key) const;

    // Whether two versions differ in content: every field counts, id, parent and
    // previous_parent_group included, except the times, the history and the "_LAST_MODIFIED"
    // custom-data item. Attachment maps compare by id. Defined with the merge.
    static bool has_diverged(const Entry& a, const Entry& b);
    // Two history lists merged into one, newest first: versions without a modification time get
    // the epoch (with a warning), a version both lists hold is kept once, and same-time versions
    // that differ are both kept, the destination's first (with a warning). Defined with the merge.
    static std::vector<Entry> merge_history(std::vector<Entry> destination, std::vector<Entry> source,
                                            std::vector<std::string>& warnings);

    // Every field equal: maps as sets of pairs, lists in order, absent equal only to absent.
    friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace kdbxmill
