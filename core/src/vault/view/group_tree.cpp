/*
 * Copies the groups below a top group into nested nodes and finds a node in such a tree by its id
 * text. Both walks are recursive, as deep as the groups are nested.
 */
#include "vault/view/group_tree.hpp"

namespace tarnwick::vault {

GroupNode group_tree_listing(const kdbxmill::Database& db, kdbxmill::GroupId top,
                             std::optional<kdbxmill::GroupId> recycle_bin)
{
    const kdbxmill::GroupRef ref(db, top);
    const kdbxmill::Group& group = *ref;
    // With no recycle bin recorded, the comparison with the empty optional is false for every
    // group. entry_count does not include the entries of subgroups.
    GroupNode node{
        .id = group.id.to_string(),
        .name = group.name,
        .notes = group.notes,
        .icon = group.icon ? group.icon->built_in_number() : std::nullopt,
        .entry_count = group.entries.size(),
        .is_recycle_bin = recycle_bin == group.id,
        .children = {},
    };
    node.children.reserve(group.groups.size());
    for (const kdbxmill::GroupId child : group.groups)
        node.children.push_back(group_tree_listing(db, child, recycle_bin));
    return node;
}

namespace {

// Returns a pointer into the tree, so the search copies nothing and find_group_node copies just
// the subtree it found.
const GroupNode* find_in(const GroupNode& tree, std::string_view id)
{
    if (tree.id == id)
        return &tree;
    for (const GroupNode& child : tree.children) {
        if (const GroupNode* hit = find_in(child, id))
            return hit;
    }
    return nullptr;
}

}  // namespace

std::optional<GroupNode> find_group_node(const GroupNode& tree, std::string_view id)
{
    if (const GroupNode* hit = find_in(tree, id))
        return *hit;
    return std::nullopt;
}

}  // namespace tarnwick::vault
