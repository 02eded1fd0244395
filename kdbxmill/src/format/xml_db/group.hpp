#pragma once
// The `Group` element: its own fields, then its child groups and entries as one unbroken run in
// document order. Anything in that run that is neither a `Group` nor an `Entry`, and any text
// inside the group that is not indentation, is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "format/xml_db/custom_data.hpp"
#include "format/xml_db/entry.hpp"
#include "format/xml_db/record.hpp"
#include "format/xml_db/times.hpp"

namespace kdbxmill::xml_db {

struct GroupChild;

struct GroupElement {
    Uuid uuid;
    std::string name;
    std::optional<std::string> notes;
    std::optional<std::string> tags;  // whole, as written
    std::optional<std::uint64_t> icon_id;
    std::optional<Uuid> custom_icon_uuid;
    std::optional<TimesElement> times;
    std::optional<bool> is_expanded;
    std::optional<std::string> default_auto_type_sequence;
    std::optional<bool> enable_auto_type;
    std::optional<bool> enable_searching;
    std::optional<Uuid> last_top_visible_entry;
    std::optional<CustomDataElement> custom_data;
    std::vector<GroupChild> children;
    std::optional<Uuid> previous_parent_group;
};

// One child of a group, a group or an entry, in the order the document gives them.
struct GroupChild {
    std::variant<GroupElement, EntryElement> item;
};

extern const Record<GroupElement> group_record;

}  // namespace kdbxmill::xml_db
