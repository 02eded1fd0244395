#pragma once
// A group of the tree. The tree is held by ids: the parent id here, the ordered child sets, and
// the groups themselves in the database's map.

#include <optional>
#include <string>
#include <vector>

#include "db/types/custom_data.hpp"
#include "db/types/icon.hpp"
#include "db/types/ids.hpp"
#include "db/types/ordered_id_set.hpp"
#include "db/types/times.hpp"

namespace kdbxmill {

struct Group {
    GroupId id;
    std::optional<GroupId> parent;  // absent only for the root
    std::string name;
    std::optional<std::string> notes;
    std::vector<std::string> tags;
    std::optional<IconId> icon;
    Times times;
    bool is_expanded = false;
    std::optional<std::string> default_auto_type_sequence;
    std::optional<bool> enable_auto_type;
    std::optional<bool> enable_searching;
    std::optional<EntryId> last_top_visible_entry;
    std::optional<GroupId> previous_parent_group;
    CustomData custom_data;
    OrderedIdSet<GroupId> groups;  // child groups in display order
    OrderedIdSet<EntryId> entries;  // entries in display order

    // A group as the database creates it: empty name, expanded, the five times equal to `now`.
    static Group create(GroupId id, std::optional<GroupId> parent, Timestamp now);

    // An independent copy with every field, both child sets in the same order.
    Group clone() const { return *this; }

    // Every field equal, maps as sets, lists and child sets in order.
    friend bool operator==(const Group&, const Group&) = default;
};

}  // namespace kdbxmill
