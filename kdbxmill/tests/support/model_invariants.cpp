/*
 * Collects a line of text for each inconsistency in a Database, mostly between links that are
 * stored at both ends: parents and child lists, attachments and their users, icons and their
 * users. Three passes over the tree, the attachments and the icons append to one shared list. No
 * pass ends the run at the first break, so lookups must cope with records that are absent. The
 * public functions return the list itself or turn it into a gtest result.
 */
#include "support/model_invariants.hpp"

#include <unordered_set>

#include <fmt/format.h>

namespace kdbxmill {

namespace {

using Violations = std::vector<std::string>;

// Compares iteration with contains(), so an id that is listed but not found by lookup is reported.
// A list of A, B, A gives one "twice" line, for the second A.
template <class Id>
void check_unique(const OrderedIdSet<Id>& set, const std::string& what, Violations& out)
{
    std::unordered_set<Id> seen;
    for (const Id& id : set) {
        if (!seen.insert(id).second)
            out.push_back(fmt::format("{} lists {} twice", what, id));
        if (!set.contains(id))
            out.push_back(fmt::format("{} lists {} but does not contain it", what, id));
    }
}

// Follows parents upward from the group. A path without a cycle visits each group at most once:
// with 3 groups it ends by the third pass, and the loop allows a fourth. Running out of passes
// therefore proves a cycle.
void check_reaches_root(const Database& db, const Group& group, Violations& out)
{
    std::optional<GroupId> at = group.id;
    for (std::size_t steps = 0; steps <= db.groups.size(); ++steps) {
        const auto it = db.groups.find(*at);
        if (it == db.groups.end())
            return;  // reported as a missing parent
        // A group without a parent ends the climb. If it is not db.root, the starting group hangs
        // in a detached tree.
        if (!it->second.parent) {
            if (*at != db.root)
                out.push_back(fmt::format("the parents of group {} end at {}, not at the root", group.id, *at));
            return;
        }
        at = it->second.parent;
    }
    out.push_back(fmt::format("the parents of group {} form a cycle", group.id));
}

// Checks the links in both directions: every listed child must name this group as its parent, and
// this group must be listed by its own parent.
void check_group(const Database& db, const GroupId& key, const Group& group, Violations& out)
{
    if (key != group.id)
        out.push_back(fmt::format("group stored under {} has id {}", key, group.id));
    const std::string what = fmt::format("group {}", group.id);
    check_unique(group.groups, what, out);
    check_unique(group.entries, what, out);
    // A child listed by two groups can name only one of them as parent, so the other group reports
    // it. A child group with no parent at all also counts as a mismatch.
    for (const GroupId child : group.groups) {
        const auto it = db.groups.find(child);
        if (it == db.groups.end())
            out.push_back(fmt::format("group {} lists missing child group {}", group.id, child));
        else if (it->second.parent != group.id)
            out.push_back(fmt::format("group {} lists child group {} whose parent is elsewhere", group.id, child));
    }
    for (const EntryId child : group.entries) {
        const auto it = db.entries.find(child);
        if (it == db.entries.end())
            out.push_back(fmt::format("group {} lists missing entry {}", group.id, child));
        else if (it->second.parent != group.id)
            out.push_back(fmt::format("group {} lists entry {} whose parent is elsewhere", group.id, child));
    }
    // The root has no parent to check from here; check_tree reports a root that does have one.
    if (group.id == db.root)
        return;
    // The return keeps the lookup below from dereferencing an empty parent.
    if (!group.parent) {
        out.push_back(fmt::format("group {} has no parent but is not the root", group.id));
        return;
    }
    const auto parent = db.groups.find(*group.parent);
    if (parent == db.groups.end())
        out.push_back(fmt::format("group {} has missing parent {}", group.id, *group.parent));
    else if (!parent->second.groups.contains(group.id))
        out.push_back(fmt::format("group {} is not listed by its parent {}", group.id, *group.parent));
    check_reaches_root(db, group, out);
}

void check_entry(const Database& db, const EntryId& key, const Entry& entry, Violations& out)
{
    if (key != entry.id)
        out.push_back(fmt::format("entry stored under {} has id {}", key, entry.id));
    const auto parent = db.groups.find(entry.parent);
    if (parent == db.groups.end())
        out.push_back(fmt::format("entry {} has missing parent {}", entry.id, entry.parent));
    else if (!parent->second.entries.contains(entry.id))
        out.push_back(fmt::format("entry {} is not listed by its parent {}", entry.id, entry.parent));
    // History is one level deep: a version inside a history must have no history of its own, not
    // even an empty one.
    if (entry.history) {
        for (std::size_t i = 0; i < entry.history->size(); ++i) {
            if ((*entry.history)[i].history)
                out.push_back(fmt::format("history version {} of entry {} has a history", i, entry.id));
        }
    }
}

void check_tree(const Database& db, Violations& out)
{
    const auto root = db.groups.find(db.root);
    if (root == db.groups.end())
        out.push_back(fmt::format("the root group {} is missing", db.root));
    else if (root->second.parent)
        out.push_back(fmt::format("the root group {} has a parent", db.root));
    // Goes through the stored records instead of descending from the root, so groups and entries
    // that no list reaches are checked too, even when the root is missing.
    for (const auto& [key, group] : db.groups)
        check_group(db, key, group, out);
    for (const auto& [key, entry] : db.entries)
        check_entry(db, key, entry, out);
}

// Each version's references, from the entries themselves.
std::unordered_map<AttachmentId, EntryUsers> derived_attachment_users(const Database& db, Violations& out)
{
    // An entry with two history versions that all name attachment A gives A three users: current,
    // history(0) and history(1). Attachments missing from the pool are reported here, since
    // check_attachments only walks the pool.
    std::unordered_map<AttachmentId, EntryUsers> users;
    const auto add_version = [&](const Entry& version, EntryId entry, EntryVersion v) {
        for (const auto& [name, id] : version.attachments) {
            if (!db.attachments.contains(id))
                out.push_back(fmt::format("entry {} {} names attachment {} ('{}') that is not pooled", entry,
                                          v.debug_string(), id, name));
            users[id].insert({entry, v});
        }
    };
    for (const auto& [id, entry] : db.entries) {
        add_version(entry, id, EntryVersion::current());
        if (entry.history) {
            for (std::size_t i = 0; i < entry.history->size(); ++i)
                add_version((*entry.history)[i], id, EntryVersion::history(i));
        }
    }
    return users;
}

void check_attachments(const Database& db, const ModelCheckOptions& options, Violations& out)
{
    const auto derived = derived_attachment_users(db, out);
    for (const auto& [key, attachment] : db.attachments) {
        if (key != attachment.id)
            out.push_back(fmt::format("attachment stored under {} has id {}", key, attachment.id));
        const auto it = derived.find(key);
        // An attachment that no version names is expected to have no users, so a user left behind
        // in its record is reported.
        const EntryUsers expected = it == derived.end() ? EntryUsers{} : it->second;
        // The sets must match exactly, not just in size. A stored history(0) where the entries
        // give current is a violation, although the message then shows 1 on both sides.
        if (attachment.users != expected)
            out.push_back(fmt::format("attachment {} has {} users, its entries name it from {} versions", key,
                                      attachment.users.size(), expected.size()));
        if (attachment.users.empty() && !options.allow_unused_attachments)
            out.push_back(fmt::format("attachment {} has no users", key));
    }
}

// Goes from the icon to its users; check_icons covers the way back. An item that has meanwhile
// switched to another icon is reported here as a stale user.
void check_icon_users(const Database& db, const CustomIcon& icon, Violations& out)
{
    for (const GroupId user : icon.group_users) {
        const auto it = db.groups.find(user);
        if (it == db.groups.end() || custom_icon_of(it->second.icon) != icon.id)
            out.push_back(fmt::format("custom icon {} lists group {}, which does not show it", icon.id, user));
    }
    for (const EntryVersionId& user : icon.entry_users) {
        // Only the current version is looked up, as the entry's own icon says nothing about what
        // an archived version shows.
        if (!user.version.is_current())
            continue;
        const auto it = db.entries.find(user.entry);
        if (it == db.entries.end() || custom_icon_of(it->second.icon) != icon.id)
            out.push_back(fmt::format("custom icon {} lists entry {}, which does not show it", icon.id, user.entry));
    }
}

void check_icons(const Database& db, const ModelCheckOptions& options, Violations& out)
{
    for (const auto& [key, icon] : db.custom_icons) {
        if (key != icon.id)
            out.push_back(fmt::format("custom icon stored under {} has id {}", key, icon.id));
        if (options.check_icon_users)
            check_icon_users(db, icon, out);
    }
    if (!options.check_icon_users)
        return;
    // Finds users the icon's record has missed. An item whose custom icon is not in the pool is
    // passed over, and that test also guards the at() call.
    for (const auto& [id, group] : db.groups) {
        const auto icon = custom_icon_of(group.icon);
        if (icon && db.custom_icons.contains(*icon) && !db.custom_icons.at(*icon).group_users.contains(id))
            out.push_back(fmt::format("group {} shows custom icon {} without being its user", id, *icon));
    }
    for (const auto& [id, entry] : db.entries) {
        const auto icon = custom_icon_of(entry.icon);
        if (icon && db.custom_icons.contains(*icon) &&
            !db.custom_icons.at(*icon).entry_users.contains({id, EntryVersion::current()}))
            out.push_back(fmt::format("entry {} shows custom icon {} without being its user", id, *icon));
    }
}

}  // namespace

// The passes are independent, so one fault can give several lines: an entry moved without updating
// the lists is reported by the old parent's list and by the entry itself.
std::vector<std::string> model_invariant_violations(const Database& db, const ModelCheckOptions& options)
{
    Violations out;
    check_tree(db, out);
    check_attachments(db, options, out);
    check_icons(db, options, out);
    return out;
}

::testing::AssertionResult model_invariants_hold(const Database& db, const ModelCheckOptions& options)
{
    const Violations violations = model_invariant_violations(db, options);
    if (violations.empty())
        return ::testing::AssertionSuccess();
    // The count comes first and each violation follows on its own line, so a single failed
    // assertion shows the whole damage.
    auto failure = ::testing::AssertionFailure() << violations.size() << " model invariant(s) broken:";
    for (const std::string& line : violations)
        failure << "\n  " << line;
    return failure;
}

}  // namespace kdbxmill
