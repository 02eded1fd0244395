/*
 * Builds small databases in memory and checks the tree of plain nodes that group_tree_listing
 * makes from them. The fixture owns the database; a test adds groups and sets fields through
 * handles, then calls listing(), which walks the database anew at each call. Edits therefore have
 * to come before the listing that is meant to show them. The lookup tests search such a tree by id
 * text, and the last one breaks the link between a group and its child on purpose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "vault/view/group_tree.hpp"

namespace tarnwick::vault {
namespace {

using namespace kdbxmill;

class GroupTreeTest : public ::testing::Test {
protected:
    GroupTreeTest() : db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock()) { db.root_group_mut()->name = "Root"; }

    GroupMut add_group(const GroupMut& parent, std::string name, int entries = 0)
    {
        // The const belongs to the handle, not to the group behind it, so the name can still be
        // written through it.
        const GroupMut group = parent.add_group();
        group->name = std::move(name);
        for (int i = 0; i < entries; ++i)
            group.add_entry();
        return group;
    }
    GroupNode listing() const { return group_tree_listing(db, db.root, db.meta.recycle_bin_uuid); }

    Database db;
};

TEST_F(GroupTreeTest, OnlyTheRootGivesOneNode)
{
    const GroupNode root = listing();
    // The two empty optionals are the notes and the icon; after them come the entry count, the bin
    // flag and the children.
    EXPECT_EQ(root, (GroupNode{db.root.to_string(), "Root", std::nullopt, std::nullopt, 0, false, {}}));
    // 32 hex digits and four hyphens make 36 characters.
    EXPECT_EQ(root.id.size(), 36u);
}

TEST_F(GroupTreeTest, NodesCarryTheirGroupsFieldsInStoredOrder)
{
    // Zeta is stored before Alpha, so a listing sorted by name would fail. Zeta's 3 entries and
    // Inner's 5 are counted apart: a count that took in subgroups would give 8.
    const GroupMut zeta = add_group(db.root_group_mut(), "Zeta", 3);
    const GroupMut inner = add_group(zeta, "Inner", 5);
    const GroupMut alpha = add_group(db.root_group_mut(), "Alpha");
    // Notes that are present but empty must stay distinct from absent ones, which the root shows.
    zeta->notes = "";
    alpha->notes = "some notes";
    alpha.set_icon(48);
    // A custom icon has no built-in number, so the node's icon is expected to be empty.
    inner->icon = IconId::custom(CustomIconId::new_v4());

    const GroupNode root = listing();
    ASSERT_EQ(root.children.size(), 2u);
    const GroupNode& first = root.children[0];
    EXPECT_EQ(first.name, "Zeta");
    EXPECT_EQ(first.id, zeta.id().to_string());
    EXPECT_EQ(first.entry_count, 3u);
    EXPECT_EQ(first.notes, std::optional<std::string>(""));
    ASSERT_EQ(first.children.size(), 1u);
    EXPECT_EQ(first.children[0].entry_count, 5u);
    EXPECT_EQ(first.children[0].icon, std::nullopt);
    EXPECT_EQ(root.children[1].name, "Alpha");
    EXPECT_EQ(root.children[1].notes, "some notes");
    EXPECT_EQ(root.children[1].icon, 48u);
    EXPECT_EQ(root.notes, std::nullopt);
}

TEST_F(GroupTreeTest, TheRecordedRecycleBinIsFlaggedWhetherOrNotItIsEnabled)
{
    const GroupMut bin = add_group(db.root_group_mut(), "Recycle Bin");
    add_group(db.root_group_mut(), "Other");
    // The root's flag comes first, then its children's in stored order, so false, true, false
    // means that only the bin is flagged.
    auto flags = [&] {
        std::vector<bool> out;
        const GroupNode root = listing();
        out.push_back(root.is_recycle_bin);
        for (const GroupNode& child : root.children)
            out.push_back(child.is_recycle_bin);
        return out;
    };
    // The name "Recycle Bin" alone does not make a group the bin; the id recorded in the Meta
    // does.
    EXPECT_EQ(flags(), (std::vector{false, false, false}));
    db.meta.recycle_bin_uuid = GroupId::new_v4();  // names no group
    EXPECT_EQ(flags(), (std::vector{false, false, false}));
    db.meta.recycle_bin_uuid = bin.id();
    db.meta.recycle_bin_enabled = false;
    EXPECT_EQ(flags(), (std::vector{false, true, false}));
}

TEST_F(GroupTreeTest, FindingANodeComparesTheIdTextExactly)
{
    const GroupMut work = add_group(db.root_group_mut(), "Work");
    const GroupMut deep = add_group(work, "Deep", 1);
    const GroupNode root = listing();

    const auto found = find_group_node(root, deep.id().to_string());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Deep");
    EXPECT_EQ(find_group_node(root, db.root.to_string()), root);

    std::string upper = deep.id().to_string();
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string plain = deep.id().to_string();
    std::erase(plain, '-');
    EXPECT_EQ(find_group_node(root, upper), std::nullopt);
    EXPECT_EQ(find_group_node(root, plain), std::nullopt);
    EXPECT_EQ(find_group_node(root, ""), std::nullopt);
}

TEST_F(GroupTreeTest, AChildIdNamingNoGroupStopsTheProgram)
{
    // The id goes into the root's child list only, with no group stored under it. EXPECT_DEATH
    // runs the listing in a child process, so the abort does not end the test run.
    db.root_group_mut()->groups.insert(GroupId::new_v4());
    EXPECT_DEATH(listing(), "GroupRef points to a non-existing group");
}

}  // namespace
}  // namespace tarnwick::vault
