/*
 * Tests the import of files from a 1PUX export into an open vault, which runs in two steps. The
 * pick shows a dialog, reads the export and answers with a preview while it stages the plan in the
 * app's state; the apply then carries out what is staged, saves the database and announces the
 * change. The tests follow that staging through its life: a later pick replaces it, while an
 * apply, a cancel or a lock ends it. The fixture writes a ready export, queues the dialog's answer
 * and records both kinds of change notice.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/export_fixture.hpp"
#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::ExportFile;

// An export whose one item bears the title of the database's entry "First", so that its file is
// attached there, and another that becomes a new entry.
void write_export(const fs::path& path, std::string_view second_title = "Travel")
{
    // The contents fix the sizes expected in the preview: "scan bytes" is 10 bytes and "ticket" is
    // 6, together 16.
    const std::vector<ExportFile> first = {{"d1", "scan.pdf", "scan bytes"}};
    const std::vector<ExportFile> second = {{"d2", "ticket.txt", "ticket"}};
    json items = json::array({tarnwick::testing::export_item("First", first),
                              tarnwick::testing::export_item(second_title, second)});
    // The archive gets the same files that the items list, so each attachment named by an item has
    // its content in the export.
    std::vector<ExportFile> files = first;
    files.insert(files.end(), second.begin(), second.end());
    tarnwick::testing::write_export(path, items, files);
}

class FileImportCommandsTest : public ::testing::Test {
protected:
    FileImportCommandsTest()
    {
        // Set before any command runs, so a notice sent too early, such as during the pick, is
        // recorded as well.
        app.state().local_change_notice = [this](const fs::path& path) { notices.push_back(path); };
        write_export(export_path());
    }

    fs::path export_path() const { return app.dir / "export.1pux"; }

    // Queues the answer first, because the command shows its dialog during the call. An empty
    // optional stands for a cancelled dialog.
    testing::CallResult pick(std::optional<fs::path> answer)
    {
        app.shell.answer_next_file_dialog(std::move(answer));
        return app.call("import_files_pick");
    }

    // Picks the vault-changed events out of everything emitted, so that other events do not
    // disturb the counts.
    std::vector<testing::ShellCall> vault_changed() const
    {
        std::vector<testing::ShellCall> found;
        for (const testing::ShellCall& call : app.shell.calls_named("emit")) {
            if (call.args.front() == "vault-changed")
                found.push_back(call);
        }
        return found;
    }

    // Opened with the small database, whose entry "First" is the one the export's first item
    // matches by title.
    testing::OpenVaultApp app{tarnwick::testing::small_database()};
    std::vector<fs::path> notices;
};

// Goes through the whole import: the preview, the proof that it changed nothing, the apply, the
// saved file and a second apply.
TEST_F(FileImportCommandsTest, APickPreviewsThePlanAndTheApplyCarriesItOut)
{
    const testing::CallResult picked = pick(export_path());
    ASSERT_TRUE(picked.ok) << picked.error;
    const json preview = json::parse(picked.json);
    // Named by today's date: the vault keeps the system's clock.
    EXPECT_TRUE(preview["group_title"].get<std::string>().starts_with("Imported from 1Password 20"));
    ASSERT_EQ(preview["attach"].size(), 1u);
    EXPECT_EQ(preview["attach"][0]["title"], "First");
    EXPECT_EQ(preview["attach"][0]["files"], json::parse(R"([{"name":"scan.pdf","size":10}])"));
    EXPECT_EQ(preview["new_entries"], json::parse(R"([{"title":"Travel","reason":"no entry with this title",
                                                        "files":[{"name":"ticket.txt","size":6}]}])"));
    // The sum over both lists: 10 bytes to attach and 6 for the new entry.
    EXPECT_EQ(preview["total_bytes"], 16);
    // Keys in their wire order.
    EXPECT_EQ(picked.json.find("\"group_title\""), 1u);
    const std::vector<FileDialog> dialogs = app.shell.file_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].mode, FileDialog::Mode::Open);
    EXPECT_FALSE(dialogs[0].title.has_value());
    EXPECT_EQ(dialogs[0].filters, (std::vector<FileFilter>{{"1Password export", {"1pux"}}}));
    // A pick only stages: no local change is noted and the windows hear nothing until the apply.
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(vault_changed().empty());

    const testing::CallResult applied = app.call("import_files_apply");
    ASSERT_TRUE(applied.ok) << applied.error;
    const json report = json::parse(applied.json);
    EXPECT_EQ(report["attached"], 1);
    EXPECT_EQ(report["imported"].size(), 1u);
    EXPECT_EQ(report["imported"][0]["title"], "Travel");
    EXPECT_EQ(report["skipped"], 0);
    // The length of a UUID written as text, 32 hex digits and 4 hyphens.
    EXPECT_EQ(report["group_id"].get<std::string>().size(), 36u);
    // Exactly one notice and one event for the whole apply, although it both attached a file and
    // made an entry.
    EXPECT_EQ(notices, (std::vector<fs::path>{app.database()}));
    ASSERT_EQ(vault_changed().size(), 1u);
    EXPECT_EQ(vault_changed()[0].args[1], "null");
    // Read back from disk, so this proves that the attachment was saved and is not just held in
    // memory.
    const kdbxmill::Database saved = tarnwick::testing::read_database(app.database()).value();
    EXPECT_TRUE(saved.entry(tarnwick::testing::first_entry(saved)).value()->attachments.contains("scan.pdf"));

    // A successful apply uses up the staging, so repeating it cannot import the same files twice.
    const testing::CallResult again = app.call("import_files_apply");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, "nothing is staged");
}

// The open database is checked before the dialog, so the user is not asked to choose a file in
// vain.
TEST_F(FileImportCommandsTest, NoDatabaseMeansNoDialog)
{
    ASSERT_TRUE(app.call("vault_lock").ok);
    const testing::CallResult picked = pick(export_path());
    EXPECT_FALSE(picked.ok);
    EXPECT_EQ(picked.error, "open a database first");
    EXPECT_TRUE(app.shell.file_dialogs().empty());
}

TEST_F(FileImportCommandsTest, ALockWhileTheDialogIsOpenStagesNothing)
{
    // The lock runs from inside the dialog, after the first check has passed. The command must
    // therefore check again once the dialog returns, and it answers with a different text than
    // when no database was open at the start.
    app.shell.while_next_file_dialog([this] { ASSERT_TRUE(app.call("vault_lock").ok); });
    const testing::CallResult picked = pick(export_path());
    EXPECT_FALSE(picked.ok);
    EXPECT_EQ(picked.error, "the vault is locked");
    EXPECT_FALSE(app.state().file_import.value.has_value());
}

TEST_F(FileImportCommandsTest, ACancelledDialogKeepsTheEarlierStagingAndASecondPickReplacesIt)
{
    ASSERT_TRUE(pick(export_path()).ok);
    // A cancelled pick answers null and leaves the staging of the first pick in place.
    const testing::CallResult cancelled = pick(std::nullopt);
    ASSERT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.json, "null");
    ASSERT_TRUE(app.state().file_import.value.has_value());
    EXPECT_EQ(app.state().file_import.value->path, export_path());

    const fs::path other = app.dir / "other.1pux";
    // The other title makes the two exports tell apart in the report: "Travel" would mean that the
    // first plan was applied.
    write_export(other, "Holiday");
    ASSERT_TRUE(pick(other).ok);
    const testing::CallResult applied = app.call("import_files_apply");
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_EQ(json::parse(applied.json)["imported"][0]["title"], "Holiday");
}

TEST_F(FileImportCommandsTest, ALockOrACancelDropsTheStaging)
{
    ASSERT_TRUE(pick(export_path()).ok);
    ASSERT_TRUE(app.call("import_files_cancel").ok);
    EXPECT_EQ(app.call("import_files_apply").error, "nothing is staged");

    // Picked anew, since the cancel above has dropped the staging and the lock needs one of its
    // own to drop.
    ASSERT_TRUE(pick(export_path()).ok);
    ASSERT_TRUE(app.call("vault_lock").ok);
    EXPECT_FALSE(app.state().file_import.value.has_value());
    EXPECT_EQ(app.call("import_files_apply").error, "nothing is staged");

    // Cancelling with nothing staged succeeds, so a caller need not know whether a staging is
    // left.
    const testing::CallResult nothing = app.call("import_files_cancel");
    ASSERT_TRUE(nothing.ok);
    EXPECT_EQ(nothing.json, "null");
}

// The apply needs the export file again, so one removed after the preview makes it fail. The
// failure must end the staging and leave the database untouched.
TEST_F(FileImportCommandsTest, AnExportGoneBeforeTheApplyEndsTheStaging)
{
    ASSERT_TRUE(pick(export_path()).ok);
    fs::remove(export_path());
    // Taken before the apply, so that the comparison below covers the whole database file byte for
    // byte.
    const std::string before = app.file_bytes();
    const testing::CallResult applied = app.call("import_files_apply");
    EXPECT_FALSE(applied.ok);
    EXPECT_EQ(applied.error, export_path().string() + ": No such file or directory (os error 2)");
    EXPECT_FALSE(app.state().file_import.value.has_value());
    EXPECT_EQ(app.file_bytes(), before);
    EXPECT_TRUE(vault_changed().empty());
}

// Each file gets one stage further than the one before: no zip archive, an archive without
// export.data, and an export.data that is not JSON. The reader's text is answered as it is, and
// none of the three leaves a staging behind.
TEST_F(FileImportCommandsTest, ThePickAnswersTheReadersTexts)
{
    const fs::path text = app.dir / "notes.1pux";
    tarnwick::testing::write_file(text, "not an archive at all");
    EXPECT_EQ(pick(text).error, text.string() + " is not a 1PUX archive: Not a zip archive");
    const fs::path no_data = app.dir / "empty.1pux";
    tarnwick::testing::write_zip(no_data, {{"files/x", "x"}});
    EXPECT_EQ(pick(no_data).error, "export.data: No such file");
    const fs::path no_json = app.dir / "broken.1pux";
    // A lone brace is one byte long, hence "ends early at byte 1" in the message.
    tarnwick::testing::write_zip(no_json, {{"export.data", "{"}});
    EXPECT_EQ(pick(no_json).error, "the export's data is not JSON: the JSON text ends early at byte 1");
    EXPECT_FALSE(app.state().file_import.value.has_value());
}

}  // namespace
}  // namespace tarnwick::app
