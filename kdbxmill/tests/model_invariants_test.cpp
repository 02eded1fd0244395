// The shared checker must notice each kind of breakage it claims to check.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/types/database.hpp"
#include "support/model_invariants.hpp"

namespace kdbxmill {
namespace {

// One way to break a valid database. The damage function receives the ids of a group below the
// root and of an entry in that group, and is run on a fresh database.
struct Breakage {
    const char* what;
    std::function<void(Database&, GroupId group, EntryId entry)> damage;
    const char* reported;  // a piece of the expected violation text
};

// Builds a small valid database for each case, damages it, and looks for the fitting text among
// the reported violations.
TEST(ModelInvariants, EachBreakageIsReported)
{
    const std::vector<Breakage> cases = {
        {"root missing", [](Database& db, GroupId, EntryId) { db.root = GroupId::new_v4(); }, "root group"},
        {"key differs from id",
         [](Database& db, GroupId group, EntryId) { db.groups.at(group).id = GroupId::new_v4(); }, "stored under"},
        {"child not listed by parent",
         [](Database& db, GroupId group, EntryId) { db.groups.at(db.root).groups.erase(group); },
         "not listed by its parent"},
        {"entry not listed by parent",
         [](Database& db, GroupId group, EntryId entry) { db.groups.at(group).entries.erase(entry); },
         "not listed by its parent"},
        {"group listed by two parents",
         [](Database& db, GroupId group, EntryId) {
             // The group is now listed by the root and by this new group, while its own parent
             // field still names the root.
             const GroupId other = db.root_group_mut().add_group().id();
             db.groups.at(other).groups.insert(group);
         },
         "whose parent is elsewhere"},
        {"parent cycle",
         [](Database& db, GroupId group, EntryId) {
             // Turns group and child into a ring. The group is taken from the root's list, then
             // each of the two becomes the parent of the other and is listed by it. Parent fields
             // and lists agree, so the ring itself is what remains to be found.
             const GroupId child = GroupMut(db, group).add_group().id();
             db.groups.at(db.root).groups.erase(group);
             db.groups.at(group).parent = child;
             db.groups.at(child).groups.insert(group);
         },
         "cycle"},
        {"history with history",
         [](Database& db, GroupId, EntryId entry) {
             // An old version is needed first; giving it a history of its own then breaks the rule
             // that versions in a history have none.
             EntryMut(db, entry).push_history();
             (*db.entries.at(entry).history)[0].history.emplace();
         },
         "has a history"},
        {"attachment not pooled",
         [](Database& db, GroupId, EntryId entry) { db.entries.at(entry).attachments["x"] = 42; }, "not pooled"},
        {"stale attachment user",
         [](Database& db, GroupId, EntryId entry) {
             // Adding the attachment properly makes the entry its user. Clearing the entry's map
             // directly goes around that bookkeeping and leaves a user that no longer refers to
             // the attachment.
             EntryMut(db, entry).add_attachment("a", AttachmentData::make_plain({1}));
             db.entries.at(entry).attachments.clear();
         },
         "users"},
        {"group shows icon without being its user",
         [](Database& db, GroupId group, EntryId) {
             // The icon is pooled under its own id, so key and id agree and the missing user is
             // the fault to be reported.
             const CustomIconId icon = CustomIconId::new_v4();
             db.custom_icons[icon].id = icon;
             db.groups.at(group).icon = IconId::custom(icon);
         },
         "without being its user"},
    };
    for (const auto& c : cases) {
        Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
        const GroupMut group = db.root_group_mut().add_group();
        const EntryId entry = group.add_entry().id();
        // The database must be valid before the damage, or a violation found later could have
        // another cause.
        ASSERT_TRUE(model_invariants_hold(db)) << c.what;
        c.damage(db, group.id(), entry);
        const auto violations = model_invariant_violations(db);
        // Stops the test when nothing was reported, since front() below needs at least one line.
        ASSERT_FALSE(violations.empty()) << c.what;
        // One piece of damage may break several rules at once, so it is enough that one of the
        // lines contains the expected text.
        const bool named = std::ranges::any_of(
            violations, [&](const std::string& line) { return line.find(c.reported) != std::string::npos; });
        EXPECT_TRUE(named) << c.what << ": " << violations.front();
    }
}

TEST(ModelInvariants, UnusedAttachmentsOnlyWhenAllowed)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    // An attachment with an empty set of users, as no entry refers to it. By default the checker
    // accepts this; the stricter option has to be asked for.
    db.attachments.emplace(0, Attachment{AttachmentData::make_plain({1}), {}, 0});
    EXPECT_TRUE(model_invariants_hold(db));
    EXPECT_FALSE(model_invariants_hold(db, {.allow_unused_attachments = false}));
}

}  // namespace
}  // namespace kdbxmill
