/*
 * Turns a database's tree into text and looks up entries and groups by title or name for tests.
 * The work is done by recursive helpers that start at the root and follow the id lists of each
 * group, resolving each id through the database. They expect listed ids to exist and the groups to
 * form a tree; a cycle would make the recursion endless.
 */
#include "support/tree_outline.hpp"

#include <optional>

#include "util/panic.hpp"

namespace kdbxmill::testing {

namespace {

// Each id through `write`, separated by commas.
template <class Ids, class Write>
void comma_separated(std::string& out, const Ids& ids, Write write)
{
    bool first = true;
    for (const auto& id : ids) {
        if (!first)
            out += ',';
        first = false;
        write(id);
    }
}

// An empty list leaves out its brackets or braces, so a group with neither entries nor children is
// just its name.
void outline_group(const Database& db, GroupId id, std::string& out)
{
    const Group& group = *db.group(id).value();
    out += group.name;
    if (group.entries.size() > 0) {
        out += '[';
        comma_separated(out, group.entries, [&](EntryId entry) {
            // An entry without a title still takes its place between the commas: a titled "a"
            // followed by an untitled one gives "[a,]".
            out += db.entry(entry).value()->get(standard_field::title).value_or("");
        });
        out += ']';
    }
    if (group.groups.size() > 0) {
        out += '{';
        comma_separated(out, group.groups, [&](GroupId child) { outline_group(db, child, out); });
        out += '}';
    }
}

// Looks at a group's own entries before its children, and finishes one child's whole subtree
// before the next child. A deep match under an earlier child therefore wins over a shallow one
// under a later child.
std::optional<EntryId> find_entry(const Database& db, GroupId id, std::string_view title)
{
    const Group& group = *db.group(id).value();
    for (const EntryId entry : group.entries)
        if (db.entry(entry).value()->get(standard_field::title) == title)
            return entry;
    for (const GroupId child : group.groups)
        if (const auto found = find_entry(db, child, title))
            return found;
    return std::nullopt;
}

// Tests the group itself before its children, so the root can be the answer too.
std::optional<GroupId> find_group(const Database& db, GroupId id, std::string_view name)
{
    if (db.group(id).value()->name == name)
        return id;
    for (const GroupId child : db.group(id).value()->groups)
        if (const auto found = find_group(db, child, name))
            return found;
    return std::nullopt;
}

}  // namespace

std::string tree_outline(const Database& db)
{
    std::string out;
    outline_group(db, db.root, out);
    return out;
}

// Panics when nothing matches, so callers can use the handle without a check.
EntryRef entry_titled(const Database& db, std::string_view title)
{
    const auto id = find_entry(db, db.root, title);
    if (!id)
        panic("no entry with this title");
    return *db.entry(*id);
}

GroupRef group_named(const Database& db, std::string_view name)
{
    const auto id = find_group(db, db.root, name);
    if (!id)
        panic("no group with this name");
    return *db.group(*id);
}

}  // namespace kdbxmill::testing
