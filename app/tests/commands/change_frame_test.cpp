/*
 * Checks what the group-changing commands share: a change is applied to the file's current
 * content, saved, shown by the open vault and then reported through local_change_notice. Each test
 * sends create_group or update_group and looks at three places, the file read afresh, the tree the
 * app answers and the notices recorded by the fixture. When a change is refused or a step of
 * saving fails, all three have to be as they were before the call.
 */
#include "support/open_vault_probe.hpp"
#include "commands/change_frame.hpp"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fault_plan.hpp"
#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::ordered_json;
using system::FileOp;
using testing::OpenVaultApp;
using namespace kdbxmill;

// small_database opened through vault_open, with a recorder where the sync worker is told, which
// notes whether the vault mutex was free at that moment.
struct Changing {
    Changing() : app(tarnwick::testing::small_database("First"))
    {
        // The ids are read back from the file the app has opened, so they are the ones its
        // commands will know.
        const Database opened = *tarnwick::testing::read_database(app.database());
        work_id = tarnwick::testing::work_group(opened).to_string();
        root_id = opened.root.to_string();
        // The recorder captures this, so the object must stay where it was built for as long as
        // the app can call it.
        app.state().local_change_notice = [this](const std::filesystem::path& path) {
            std::unique_lock vault(app.state().vault.mutex, std::try_to_lock);
            // A held mutex adds a suffix to the path, so a plain comparison with the expected path
            // fails and shows why.
            notices.push_back(system::path_text(path) + (vault.owns_lock() ? "" : " (vault mutex held)"));
        };
    }
    // Reads the file anew on each call, so a check made on the result sees what was saved and not
    // what the app holds in memory.
    Database reopened() const { return *tarnwick::testing::read_database(app.database()); }
    std::vector<std::string> work_children() const
    {
        const Database db = reopened();
        std::vector<std::string> names;
        for (const GroupId child : GroupRef(db, tarnwick::testing::work_group(db))->groups)
            names.push_back(GroupRef(db, child)->name);
        return names;
    }
    testing::CallResult call(std::string_view name, const ordered_json& args) { return app.call(name, args.dump()); }

    OpenVaultApp app;
    std::string work_id;
    std::string root_id;
    std::vector<std::string> notices;
};

TEST(ChangeFrame, ASavedChangeIsToldToTheWorkerOnceTheVaultMutexIsFree)
{
    Changing c;
    const auto created = c.call("create_group", {{"parent", c.work_id}, {"edit", {{"name", "Mail"}, {"notes", "n"}}}});
    ASSERT_TRUE(created.ok) << created.error;
    // The reply is the new group's id as a JSON string: 32 hex digits and 4 hyphens make the 36
    // characters checked next.
    const std::string id = ordered_json::parse(created.json).get<std::string>();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(c.work_children(), std::vector<std::string>{"Mail"});
    EXPECT_EQ(c.notices, std::vector<std::string>{system::path_text(c.app.database())});

    // The array form; null leaves a part alone, "" removes the notes.
    ASSERT_TRUE(c.call("update_group", {{"id", "{" + id + "}"}, {"edit", {"Post", "", nullptr}}}).ok);
    const Database db = c.reopened();
    const GroupRef mail(db, GroupId{*Uuid::parse(id)});
    EXPECT_EQ(mail->name, "Post");
    EXPECT_FALSE(mail->notes.has_value());
    EXPECT_EQ(c.notices.size(), 2u);
    EXPECT_EQ(ordered_json::parse(c.app.answer("tree"))["children"][0]["children"][0]["name"], "Post");
}

TEST(ChangeFrame, RefusedChangesLeaveFileAndVaultAsTheyWere)
{
    Changing c;
    const std::string before = c.app.file_bytes();
    const std::string tree_before = c.app.answer("tree");
    // A well-formed id that no group has, so it gets through parsing and must fail at the lookup.
    const std::string nobody = GroupId::new_v4().to_string();
    // An id that does not parse is refused before the file's lock is taken.
    EXPECT_EQ(c.call("update_group", {{"id", "urn:uuid:" + c.work_id + "}"}, {"edit", {{"name", "x"}}}}).error,
              "not found");
    EXPECT_FALSE(std::filesystem::exists(c.app.database().string() + ".lock-twk"));
    struct Case {
        std::string_view name;
        ordered_json args;
        std::string text;
    };
    // An unknown id is refused even when the edit is empty, so having nothing to change doesn't
    // skip the lookup. A bad icon is an argument error that names edit, the argument that contains
    // it.
    const Case cases[] = {
        {"create_group", {{"parent", "Work"}, {"edit", {{"name", "x"}}}}, "not found"},
        {"create_group", {{"parent", nobody}, {"edit", {{"name", "x"}}}}, "not found"},
        {"update_group", {{"id", c.work_id + "-"}, {"edit", {{"name", "x"}}}}, "not found"},
        {"update_group", {{"id", nobody}, {"edit", ordered_json::object()}}, "not found"},
        {"update_group", {{"id", c.work_id}, {"edit", {{"icon", -1}}}},
         "invalid args `edit` for command `update_group`: invalid value: integer `-1`, expected usize"},
        {"create_group", {{"parent", c.work_id}, {"edit", {{"icon", 2.5}}}},
         "invalid args `edit` for command `create_group`: invalid type: floating point `2.5`, expected usize"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args.dump());
        EXPECT_EQ(c.call(k.name, k.args).error, k.text);
    }
    // Compared once after all the cases: any one of them that wrote to the file or changed the
    // tree would show here.
    EXPECT_EQ(c.app.file_bytes(), before);
    EXPECT_EQ(c.app.answer("tree"), tree_before);
    EXPECT_TRUE(c.notices.empty());
}

TEST(ChangeFrame, AFailureAtEachStepPutsTheDatabaseBack)
{
    struct Case {
        std::string_view step;
        FileOp op;
        std::string part;
    };
    // The steps stand in the order in which a save reaches them, so each case lets the earlier
    // ones succeed and fails one further on.
    const Case cases[] = {
        {"the file lock", FileOp::Lock, ".lock-twk"},
        {"writing the new file", FileOp::Write, ".tmp"},
        {"renaming it into place", FileOp::Rename, ".tmp"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.step);
        Changing c;
        const std::string before = c.app.file_bytes();
        const std::string tree_before = c.app.answer("tree");
        tarnwick::testing::FaultPlan plan;
        plan.fail(k.op, k.part, EIO);
        // The vault now keeps a pointer into plan, which is destroyed before c at the end of each
        // round. The real operations have to be put back before that, so the checks in between are
        // EXPECT and not ASSERT, which would leave the test early.
        vault::OpenVaultProbe::seams(*c.app.state().vault.vault).files = &plan.ops();
        const auto result = c.call("create_group", {{"parent", c.work_id}, {"edit", {{"name", "x"}}}});
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(std::strerror(EIO)), std::string::npos) << result.error;
        EXPECT_EQ(c.app.file_bytes(), before);
        EXPECT_EQ(c.app.answer("tree"), tree_before);
        EXPECT_TRUE(c.notices.empty());
        vault::OpenVaultProbe::seams(*c.app.state().vault.vault).files = &system::real_file_ops();
    }
}

TEST(ChangeFrame, AChangeGoesOntoTheFilesNewContentAndAFailedReloadChangesNothing)
{
    Changing c;
    // Another program renames the group and saves; the change lands on its content.
    Database theirs = c.reopened();
    GroupMut(theirs, tarnwick::testing::work_group(theirs))->name = "Job";
    tarnwick::testing::write_database(c.app.database(), theirs);
    // Ids outlive a rename, so root_id still fits the other program's file. The command was sent
    // to an app that had last seen the group as Work, yet the tree must show Job next to New: the
    // file was read again before the change was made.
    ASSERT_TRUE(c.call("create_group", {{"parent", c.root_id}, {"edit", {{"name", "New"}}}}).ok);
    const ordered_json tree = ordered_json::parse(c.app.answer("tree"));
    EXPECT_EQ(tree["children"][0]["name"], "Job");
    EXPECT_EQ(tree["children"][1]["name"], "New");

    // A file the kept key no longer opens.
    tarnwick::testing::write_database(c.app.database(), theirs, tarnwick::testing::new_test_password);
    // Taken after the other program's write, since that is the content the failed command must
    // leave alone.
    const std::string before = c.app.file_bytes();
    EXPECT_EQ(c.call("update_group", {{"id", c.work_id}, {"edit", {{"name", "x"}}}}).error,
              "wrong password or key file");
    EXPECT_EQ(c.app.file_bytes(), before);
    // The database written last was read before New was added and lacks it. The open vault must
    // still show both Job and New, the state after its last successful change.
    EXPECT_EQ(ordered_json::parse(c.app.answer("tree")), tree);
    // The one notice is from create_group; the failed update adds none.
    EXPECT_EQ(c.notices.size(), 1u);
}

TEST(ChangeFrame, WithNoVaultOpenNothingIsTouched)
{
    Changing c;
    ASSERT_TRUE(c.app.call("vault_lock").ok);
    const std::string before = c.app.file_bytes();
    // The arguments are valid, so the locked vault is the reason for the answer. It comes before
    // the file is touched, which the missing lock file confirms.
    EXPECT_EQ(c.call("create_group", {{"parent", c.work_id}, {"edit", ordered_json::object()}}).error,
              "the vault is locked");
    EXPECT_EQ(c.app.file_bytes(), before);
    EXPECT_FALSE(std::filesystem::exists(c.app.database().string() + ".lock-twk"));
    EXPECT_TRUE(c.notices.empty());
}

}  // namespace
}  // namespace tarnwick::app
