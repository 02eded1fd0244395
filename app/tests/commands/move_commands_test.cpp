/*
 * Runs the move commands against a real database file and checks the outcome by reading that file
 * again. A small tree is built and saved first, and its ids are looked up from the saved copy.
 * Each test sends ids as text through the dispatcher, then compares parents, history or raw bytes
 * on disk, so a move that changed only the vault in memory would fail.
 */
#include "commands/move_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::ordered_json;
using testing::OpenVaultApp;
using namespace kdbxmill;

// Root > Work (First) > Inner, and Root > Other.
struct Moving {
    // The ids are read from the saved file once the app has it, and the tests then use them in
    // requests and in later reads.
    Moving() : app(database())
    {
        const Database db = reopened();
        work = tarnwick::testing::work_group(db);
        entry = tarnwick::testing::first_entry(db);
        root = db.root;
        // "Other" is found by name, because the root also holds Work and the order of its children
        // is not relied on.
        for (const GroupId child : db.root_group()->groups)
            if (GroupRef(db, child)->name == "Other")
                other = child;
        // Inner is the only group below Work, so the first child is enough.
        inner = *GroupRef(db, work)->groups.begin();
    }
    // Static because it runs in the initializer list, before any member of the fixture exists.
    static Database database()
    {
        Database db = tarnwick::testing::small_database("First");
        db.group_mut(tarnwick::testing::work_group(db))->add_group()->name = "Inner";
        db.root_group_mut().add_group()->name = "Other";
        return db;
    }
    // Opens the file anew on each call. Keep the returned database in a local while using
    // references taken from it.
    Database reopened() const { return *tarnwick::testing::read_database(app.database()); }
    testing::CallResult move(std::string_view name, const std::string& id, const std::string& to)
    {
        return app.call(name, ordered_json{{"id", id}, {"to", to}}.dump());
    }

    OpenVaultApp app;
    GroupId work, root, other, inner;
    EntryId entry;
};

TEST(MoveCommands, AnEntryMovesWithAHistoryVersionAndItsOrigin)
{
    Moving m;
    ASSERT_TRUE(m.move("move_entry", m.entry.to_string(), m.other.to_string()).ok);
    const Database db = m.reopened();
    const EntryRef moved = *db.entry(m.entry);
    EXPECT_EQ(moved.parent().id(), m.other);
    // small_database's entry starts without versions, so the move itself adds the one found here.
    EXPECT_EQ(moved->history->size(), 1u);
    EXPECT_EQ(moved.previous_parent_group()->id(), m.work);
}

// Only the moved group gets a new parent. Inner and the entry still name Work, so the subtree
// travels as it is and is not flattened into the target.
TEST(MoveCommands, AGroupMovesWithEverythingBelowIt)
{
    Moving m;
    ASSERT_TRUE(m.move("move_group", m.work.to_string(), m.other.to_string()).ok);
    const Database db = m.reopened();
    EXPECT_EQ(db.group(m.work)->parent()->id(), m.other);
    EXPECT_EQ(db.group(m.inner)->parent()->id(), m.work);
    EXPECT_EQ(db.entry(m.entry)->parent().id(), m.work);
}

TEST(MoveCommands, RefusedMovesLeaveTheFileAsItWas)
{
    Moving m;
    const std::string before = m.app.file_bytes();
    // Well formed but in no database, unlike "x" and "y", which are no ids at all. Both kinds must
    // answer "not found".
    const std::string nobody = GroupId::new_v4().to_string();
    struct Case {
        std::string_view name;
        std::string id;
        std::string to;
        std::string text;
    };
    // Work into itself and Work into Inner would each make a cycle. Moving the root into Other
    // would too, yet it gets the root's own text.
    const Case cases[] = {
        {"move_entry", "x", m.other.to_string(), "not found"},
        {"move_entry", m.entry.to_string(), "y", "not found"},
        {"move_entry", m.entry.to_string(), nobody, "not found"},
        {"move_entry", nobody, m.other.to_string(), "not found"},
        {"move_group", m.work.to_string(), m.work.to_string(), "Cannot move a group into itself or one of its descendants"},
        {"move_group", m.work.to_string(), m.inner.to_string(), "Cannot move a group into itself or one of its descendants"},
        {"move_group", m.root.to_string(), m.other.to_string(), "Cannot move the root group"},
        {"move_group", m.work.to_string(), nobody, "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.id + " " + c.to);
        EXPECT_EQ(m.move(c.name, c.id, c.to).error, c.text);
    }
    // One comparison after all the rows is enough, because a write by any of them would show in
    // the bytes.
    EXPECT_EQ(m.app.file_bytes(), before);
}

}  // namespace
}  // namespace tarnwick::app
