#pragma once
// The group pane's tree: every group from a top group down as nested records, in the groups'
// stored order, built in one pass. The nodes are copies that outlive the vault mutex.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/types/database.hpp"

namespace tarnwick::vault {

struct GroupNode {
    std::string id;  // lowercase hyphenated UUID
    std::string name;
    std::optional<std::string> notes;
    std::optional<std::uint64_t> icon;  // the built-in icon; none for a custom icon or none at all
    std::size_t entry_count = 0;        // entries directly in the group
    bool is_recycle_bin = false;        // the group the meta records as the recycle bin
    std::vector<GroupNode> children;

    friend bool operator==(const GroupNode&, const GroupNode&) = default;
};

// The node of the group with its whole subtree. A child id that names no group stops the program
// ("GroupRef points to a non-existing group").
GroupNode group_tree_listing(const kdbxmill::Database& db, kdbxmill::GroupId top,
                             std::optional<kdbxmill::GroupId> recycle_bin);

// A copy of the first node in pre-order whose id equals the text byte for byte.
std::optional<GroupNode> find_group_node(const GroupNode& tree, std::string_view id);

}  // namespace tarnwick::vault
