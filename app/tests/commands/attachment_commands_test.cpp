// The attachment commands through the dispatcher on a real database file: saving to and attaching
// from the file the dialog answers, renaming (the SSH agent's settings following the key) and
// removing, each change one history version and one sync notice, each refusal leaving the file.
#include "commands/attachment_commands.hpp"

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/open_vault_app.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"
#include "unlock/vault_lifecycle.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using tarnwick::testing::read_text;
using testing::CallResult;
using testing::OpenVaultApp;
using namespace kdbxmill;

// Runs each command by name with JSON arguments against an open vault, then reads the database
// file again, so the checks see what was saved and not what the application holds in memory.
// Attaching carries the state of a test: the application, the ID of the entry worked on and the
// sync notices received. A file dialog's answer has to be queued before the call that shows the
// dialog; without one the dialog counts as cancelled. Refusals are checked by comparing the
// database file's bytes from before and after the call.
std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return {text.begin(), text.end()};
}

// The SSH agent's settings naming `key` as the key's attachment, with a key read from a file or
// an attachment.
std::string settings_text(std::string_view key, std::string_view type = "attachment")
{
    // The key goes in as it is, without escaping, so a caller that wants special characters passes
    // them already escaped. The text names UTF-16 whatever encoding the test then stores it in.
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<EntrySettings><AllowUseOfSshKey>true</AllowUseOfSshKey>"
           "<Location><SelectedType>" +
           std::string(type) + "</SelectedType><AttachmentName>" + std::string(key) +
           "</AttachmentName></Location></EntrySettings>";
}

// Widens byte by byte, which is right for ASCII only: 'A' (0x41) becomes 41 00 in little-endian
// and 00 41 in big-endian order. The mark, if asked for, comes first as FF FE or FE FF.
std::vector<std::uint8_t> utf16(std::string_view ascii, bool big_endian, bool mark)
{
    std::vector<std::uint8_t> out;
    if (mark)
        out = big_endian ? std::vector<std::uint8_t>{0xFE, 0xFF} : std::vector<std::uint8_t>{0xFF, 0xFE};
    for (const char c : ascii) {
        out.push_back(big_endian ? 0 : static_cast<std::uint8_t>(c));
        out.push_back(big_endian ? static_cast<std::uint8_t>(c) : 0);
    }
    return out;
}

// A database whose first entry holds the attachments given (plain data) and a history version
// holding "old.txt".
Database database_with(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& attachments)
{
    Database db = tarnwick::testing::small_database("First");
    const EntryId id = tarnwick::testing::first_entry(db);
    const EntryMut entry = *db.entry_mut(id);
    // The order makes "old.txt" a name of the past: it is added, archived with the entry's state
    // by push_history, then removed from the current version. The attachments given are added
    // afterwards, so that history version does not hold them.
    entry.add_attachment("old.txt", AttachmentData::make_plain(bytes_of("history only")));
    entry.push_history();
    entry.remove_attachment("old.txt");
    for (const auto& [name, data] : attachments)
        entry.add_attachment(name, AttachmentData::make_plain(data));
    return db;
}

// An open vault with one entry to work on. The notice hook captures this object's address, so the
// object has to stay where it was built.
struct Attaching {
    explicit Attaching(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& attachments = {
                           {"notes.txt", bytes_of("the notes")}})
        : app(database_with(attachments))
    {
        // Taken from the saved file, so the ID is the one the commands will find there.
        entry = tarnwick::testing::first_entry(reopened()).to_string();
        app.state().local_change_notice = [this](const fs::path& p) { notices.push_back(p); };
    }

    // Each call reads the file anew and gives a separate snapshot. Call it again after a command,
    // since an earlier result does not change.
    Database reopened() const { return *tarnwick::testing::read_database(app.database()); }
    // The ID must parse and be in the given database; neither is checked here. Keep that database
    // alive while the result is in use.
    EntryRef current(const Database& db) const { return *db.entry(EntryId{*Uuid::parse(entry)}); }
    // The text "(none)" marks a missing attachment, so that it differs from one that exists and
    // holds no bytes, which gives an empty string.
    std::string attachment(const Database& db, std::string_view name) const
    {
        const auto found = current(db).attachment(name);
        if (!found)
            return "(none)";
        const auto data = (*found)->data.bytes();
        return {data.begin(), data.end()};
    }
    std::size_t history(const Database& db) const { return current(db)->history->size(); }
    // Fills in the entry's own ID unless the test names another. Arguments given as {} arrive as
    // JSON null, and assigning the ID turns them into an object.
    CallResult call(std::string_view command, ordered_json args)
    {
        if (!args.contains("id"))
            args["id"] = entry;
        return app.call(command, args.dump());
    }

    OpenVaultApp app;
    std::string entry;
    // One path for each notice, in order of arrival, so the size tells how many changes were
    // announced.
    std::vector<fs::path> notices;
};

TEST(AttachmentCommands, SaveWritesTheCurrentVersionsBytesToTheChosenFile)
{
    Attaching a;
    const fs::path target = a.app.dir / "saved.txt";
    a.app.shell.answer_next_file_dialog(target);
    const CallResult saved = a.call("save_attachment", {{"name", "notes.txt"}});
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.json, ordered_json(system::path_text(target)).dump());
    EXPECT_EQ(read_text(target), "the notes");
    // A new file is readable and writable by its owner alone, since an attachment may be a private
    // key.
    EXPECT_EQ(tarnwick::testing::mode_of(target) & 0777, 0600u);
    ASSERT_EQ(a.app.shell.file_dialogs().size(), 1u);
    EXPECT_EQ(a.app.shell.file_dialogs()[0],
              (FileDialog{.mode = FileDialog::Mode::Save, .suggested_name = "notes.txt"}));
    // Writing an attachment out does not change the database, so there is nothing to sync.
    EXPECT_TRUE(a.notices.empty());

    // Over an existing file: truncated, its mode kept.
    tarnwick::testing::write_file(target, "a much longer text than the notes", 0644);
    // The old text has 33 bytes and the new one 9: without truncation 24 old bytes would remain
    // behind "the notes".
    a.app.shell.answer_next_file_dialog(target);
    ASSERT_TRUE(a.call("save_attachment", {{"name", "notes.txt"}}).ok);
    EXPECT_EQ(read_text(target), "the notes");
    EXPECT_EQ(tarnwick::testing::mode_of(target) & 0777, 0644u);
}

TEST(AttachmentCommands, SaveRefusalsComeBeforeOrInsteadOfAnyWrite)
{
    struct Case {
        std::string_view what;
        ordered_json args;
        bool dialog;  // shown (and answered with a path that is not UTF-8 where that is the point)
        std::string error;
    };
    // The first four are refused before a dialog appears. The last can fail only after it, because
    // the path is not known earlier.
    const Case cases[] = {
        {"an id that is no UUID", {{"id", "nope"}, {"name", "notes.txt"}}, false, "not found"},
        {"an entry nobody has", {{"id", Uuid::new_v4().to_string()}, {"name", "notes.txt"}}, false, "not found"},
        {"a name in history only", {{"name", "old.txt"}}, false, "entry has no field old.txt"},
        {"another letter case", {{"name", "Notes.txt"}}, false, "entry has no field Notes.txt"},
        {"a path that is not UTF-8", {{"name", "notes.txt"}}, true, "path contains invalid UTF-8 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        Attaching a;
        // The byte E9 on its own is not valid UTF-8, so this path cannot be given back as JSON
        // text.
        const fs::path odd = a.app.dir / "caf\xe9.txt";
        if (c.dialog)
            a.app.shell.answer_next_file_dialog(odd);
        const CallResult result = a.call("save_attachment", c.args);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(a.app.shell.file_dialogs().size(), c.dialog ? 1u : 0u);
        EXPECT_FALSE(fs::exists(odd)) << "nothing is written to a path that cannot be answered";
    }
    Attaching locked;
    ASSERT_TRUE(locked.app.call("vault_lock").ok);
    EXPECT_EQ(locked.call("save_attachment", {{"name", "notes.txt"}}).error, "the vault is locked");
    // The lock is noticed before the user is asked for a target.
    EXPECT_TRUE(locked.app.shell.file_dialogs().empty());
}

TEST(AttachmentCommands, CancelledDialogsAnswerNullAndChangeNothing)
{
    Attaching a;
    const std::string before = a.app.file_bytes();
    for (const std::string_view command : {"save_attachment", "attach_file"}) {
        SCOPED_TRACE(std::string(command));
        // No answer was queued, so the dialog counts as cancelled. The same arguments serve both
        // commands: attach_file accepts the name although it takes its own from the chosen file.
        const CallResult result = a.call(command, {{"name", "notes.txt"}});
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.json, "null");
    }
    EXPECT_EQ(a.app.file_bytes(), before);
    EXPECT_TRUE(a.notices.empty());
}

TEST(AttachmentCommands, AttachAddsTheFileAsProtectedDataAndKeepsThePreviousStateInHistory)
{
    Attaching a;
    // Not zero, as database_with has already archived a version; the checks below count from here.
    const std::size_t history_before = a.history(a.reopened());
    struct Case {
        std::string file_name, contents, answer;
    };
    // All cases run on one vault, one after another, so the versions and notices add up. The last
    // name holds a byte that is not UTF-8, which is stored as U+FFFD (EF BF BD).
    const Case cases[] = {
        {"id_ed25519", "key bytes", "id_ed25519"},
        {"notes.txt", "new notes", "notes.txt"},  // replaces the same name without a question
        {"empty", "", "empty"},
        {"KeeAgent.settings", "<EntrySettings/>", "KeeAgent.settings"},
        {"caf\xe9", "latin-1 name", "caf\xef\xbf\xbd"},
    };
    std::size_t versions = history_before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // This is "the notes" for notes.txt, the one name that exists already, and "(none)" for
        // the others.
        const std::string previous = a.attachment(a.reopened(), c.answer);
        const fs::path file = a.app.dir / c.file_name;
        tarnwick::testing::write_file(file, c.contents);
        a.app.shell.answer_next_file_dialog(file);
        const CallResult attached = a.call("attach_file", {});
        ASSERT_TRUE(attached.ok) << attached.error;
        EXPECT_EQ(attached.json, ordered_json(c.answer).dump());
        const Database db = a.reopened();
        EXPECT_EQ(a.attachment(db, c.answer), c.contents);
        // Holds for the replaced notes.txt too, whose earlier data was plain.
        EXPECT_TRUE((*a.current(db).attachment(c.answer))->data.is_protected());
        EXPECT_EQ(a.history(db), ++versions);
        // History version 0 holds the state before, the replaced bytes included.
        const Entry& archived = a.current(db)->history->front();
        // An archived version maps a name to an ID, and the bytes lie in the database's common
        // attachments. Replaced bytes must therefore stay there as long as history refers to them.
        const auto kept = archived.attachments.find(c.answer);
        EXPECT_EQ(kept == archived.attachments.end() ? "(none)" : std::string(
                      db.attachments.at(kept->second).data.bytes().begin(),
                      db.attachments.at(kept->second).data.bytes().end()),
                  previous);
    }
    EXPECT_EQ(a.notices.size(), std::size(cases));
}

TEST(AttachmentCommands, AttachRefusalsLeaveTheFileAsItWas)
{
    struct Case {
        std::string_view what;
        // A function and not a path, because the path lies in the folder of the vault that is
        // built for the case. It also creates the file or pipe where one is needed.
        std::function<std::optional<fs::path>(Attaching&)> chosen;
        std::string id;  // empty: the entry's own
        std::string error;
    };
    // The path ending in .. and the root are folders too, yet their error is the missing name: the
    // name is checked before the kind of file.
    const Case cases[] = {
        {"an entry nobody has, after the dialog and the read",
         [](Attaching& a) {
             // A file that could be attached, so the unknown entry is the only reason left for the
             // refusal.
             tarnwick::testing::write_file(a.app.dir / "f", "x");
             return std::optional(a.app.dir / "f");
         },
         Uuid::new_v4().to_string(), "not found"},
        {"a missing file", [](Attaching& a) { return std::optional(a.app.dir / "missing"); }, "",
         "No such file or directory (os error 2)"},
        {"a path ending in ..", [](Attaching& a) { return std::optional(a.app.dir / ".."); }, "",
         "the file has no name"},
        {"the root", [](Attaching&) { return std::optional(fs::path("/")); }, "", "the file has no name"},
        // Only a regular file has an end: a pipe nobody writes to would keep the command waiting,
        // a device such as /dev/zero would fill the memory.
        {"a named pipe",
         [](Attaching& a) {
             const fs::path fifo = a.app.dir / "pipe";
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             return std::optional(fifo);
         },
         "", "only a regular file can be attached, not a named pipe"},
        {"a device", [](Attaching&) { return std::optional(fs::path("/dev/zero")); }, "",
         "only a regular file can be attached, not a device"},
        {"a folder", [](Attaching& a) { return std::optional(a.app.dir.path()); }, "",
         "only a regular file can be attached, not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        Attaching a;
        const std::string before = a.app.file_bytes();
        a.app.shell.answer_next_file_dialog(c.chosen(a));
        // An empty ID is left out here, and call() then puts in the entry's own.
        const CallResult result = a.call("attach_file", c.id.empty() ? ordered_json::object() : ordered_json{{"id", c.id}});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        // Shown in each case, even for the unknown entry: attach_file asks for the file first,
        // unlike save_attachment, which checks the entry before its dialog.
        EXPECT_EQ(a.app.shell.file_dialogs().size(), 1u);
        EXPECT_EQ(a.app.file_bytes(), before);
        EXPECT_TRUE(a.notices.empty());
    }
}

TEST(AttachmentCommands, AttachAfterTheVaultWasLockedIsRefused)
{
    Attaching a;
    tarnwick::testing::write_file(a.app.dir / "f", "x");
    // With an answer queued, a cancelled dialog cannot be what ends the call: that would answer
    // null and no error.
    a.app.shell.answer_next_file_dialog(a.app.dir / "f");
    lock_vault(a.app.app, a.app.state());
    EXPECT_EQ(a.call("attach_file", {}).error, "the vault is locked");
}

TEST(AttachmentCommands, AFileTooLargeForTheDatabaseToOpenAgainIsRefusedBeforeItIsRead)
{
    Attaching a;
    const std::string before = a.app.file_bytes();
    const fs::path big = a.app.dir / "big";
    {
        // The block closes the stream, so the file has its full size before the command looks at
        // it.
        std::ofstream out(big, std::ios::binary);
        // One byte written at offset 1,073,741,823 makes the file 1,073,741,824 bytes long. That
        // is 1024 MiB, above the 960 MiB the error names.
        out.seekp((std::streamoff{1} << 30) - 1);
        out.put('\0');  // sparse: a gigabyte that takes no room
    }
    a.app.shell.answer_next_file_dialog(big);
    const CallResult result = a.call("attach_file", {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              "that file is too large to attach: the database could not be opened again (its attachments may hold at "
              "most 960 MiB)");
    EXPECT_EQ(a.app.file_bytes(), before);
}

TEST(AttachmentCommands, RenameGivesTheBytesANewProtectedNameInOneHistoryVersion)
{
    Attaching a;
    const std::size_t history_before = a.history(a.reopened());
    const CallResult renamed = a.call("rename_attachment", {{"name", "notes.txt"}, {"new_name", " Notes.txt "}});
    ASSERT_TRUE(renamed.ok) << renamed.error;
    EXPECT_EQ(renamed.json, "null");
    const Database db = a.reopened();
    EXPECT_EQ(a.attachment(db, " Notes.txt "), "the notes") << "stored as sent, spaces included";
    EXPECT_EQ(a.attachment(db, "notes.txt"), "(none)");
    // The attachment was plain before: a rename stores the bytes as protected data, as attaching
    // does.
    EXPECT_TRUE((*a.current(db).attachment(" Notes.txt "))->data.is_protected());
    EXPECT_EQ(a.history(db), history_before + 1);
    // The version archived by the rename still has the old name, so the earlier state can be found
    // under it.
    EXPECT_TRUE(a.current(db)->history->front().attachments.contains("notes.txt"));
    EXPECT_EQ(a.notices.size(), 1u);

    // A name only a history version uses is free.
    ASSERT_TRUE(a.call("rename_attachment", {{"name", " Notes.txt "}, {"new_name", "old.txt"}}).ok);
    EXPECT_EQ(a.attachment(a.reopened(), "old.txt"), "the notes");
}

TEST(AttachmentCommands, RenameTakesTheBytesTheFileHasNowNotThoseInMemory)
{
    Attaching a;
    // Another program replaces the attachment's bytes in the file after the vault was read.
    Database elsewhere = a.reopened();
    // Edits a second copy read from the file and writes it over the first, while the application
    // keeps the vault it has read, with "the notes" in it.
    const EntryMut changed = *elsewhere.entry_mut(EntryId{*Uuid::parse(a.entry)});
    changed.remove_attachment("notes.txt");
    changed.add_attachment("notes.txt", AttachmentData::make_plain(bytes_of("changed elsewhere")));
    tarnwick::testing::write_database(a.app.database(), elsewhere);

    // The command has to take up the file's present state before it renames. Working from memory
    // would put "the notes" back over the other program's change.
    ASSERT_TRUE(a.call("rename_attachment", {{"name", "notes.txt"}, {"new_name", "renamed.txt"}}).ok);
    EXPECT_EQ(a.attachment(a.reopened(), "renamed.txt"), "changed elsewhere");
}

TEST(AttachmentCommands, RenamingToTheSameNameSavesNothingButTellsTheWorker)
{
    Attaching a;
    const std::string before = a.app.file_bytes();
    ASSERT_TRUE(a.call("rename_attachment", {{"name", "notes.txt"}, {"new_name", "notes.txt"}}).ok);
    EXPECT_EQ(a.app.file_bytes(), before);
    // A notice alone therefore does not prove a save, so tests that care look at the file as well.
    EXPECT_EQ(a.notices.size(), 1u);
}

TEST(AttachmentCommands, RenameRefusalsInTheirOrder)
{
    struct Case {
        std::string_view what;
        ordered_json args;
        std::string error;
    };
    // The table fixes the order of the checks: an empty name first, then the settings rule, then
    // entry and attachment. The vault below has no KeeAgent.settings, yet that name meets the
    // settings rule and not a missing attachment. Renaming "gone" to itself fails as well, so the
    // attachment is looked up before equal names are let through. The no-break space U+00A0 counts
    // as white space.
    const Case cases[] = {
        {"white space only", {{"name", "notes.txt"}, {"new_name", " \t\u00a0"}}, "an attachment needs a name"},
        {"empty before the settings rule", {{"name", "KeeAgent.settings"}, {"new_name", ""}},
         "an attachment needs a name"},
        {"the settings renamed", {{"name", "KeeAgent.settings"}, {"new_name", "x"}},
         "KeeAgent.settings is the SSH key's settings and keeps its name"},
        {"renamed to the settings", {{"name", "notes.txt"}, {"new_name", "KeeAgent.settings"}},
         "KeeAgent.settings is the SSH key's settings and keeps its name"},
        {"no such entry", {{"id", "nope"}, {"name", "notes.txt"}, {"new_name", "x"}}, "not found"},
        {"no such attachment", {{"name", "NOTES.txt"}, {"new_name", "x"}}, "entry has no field NOTES.txt"},
        {"the same name of a missing attachment", {{"name", "gone"}, {"new_name", "gone"}}, "entry has no field gone"},
        {"a name taken", {{"name", "notes.txt"}, {"new_name", "other.txt"}}, "that attachment name is taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        // Replaces the default attachments so that "other.txt" is a name already taken.
        Attaching a({{"notes.txt", bytes_of("n")}, {"other.txt", bytes_of("o")}});
        const std::string before = a.app.file_bytes();
        const CallResult result = a.call("rename_attachment", c.args);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(a.app.file_bytes(), before);
        EXPECT_TRUE(a.notices.empty());
    }
    // Names that differ in letter case are different names: a real rename.
    Attaching a({{"notes.txt", bytes_of("n")}});
    // The check for a taken name compares letter case too, otherwise the attachment would collide
    // with itself here.
    ASSERT_TRUE(a.call("rename_attachment", {{"name", "notes.txt"}, {"new_name", "NOTES.txt"}}).ok);
    EXPECT_EQ(a.attachment(a.reopened(), "NOTES.txt"), "n");
}

TEST(AttachmentCommands, RenamingTheSshKeyRewritesItsSettingsInTheirOwnEncoding)
{
    struct Case {
        std::string_view what;
        std::vector<std::uint8_t> settings;
        std::string new_name;
        std::vector<std::uint8_t> expected;  // empty: left as it was
    };
    const std::string named = settings_text("id_rsa");
    // The expected text escapes the ampersand, both angle brackets and the double quote, but
    // leaves the apostrophe as it is.
    const std::string renamed = settings_text("a&amp;b &lt;c&gt; &quot;d&quot; 'e'");
    const auto utf8 = [](std::string_view text, bool mark) {
        std::vector<std::uint8_t> out = mark ? std::vector<std::uint8_t>{0xEF, 0xBB, 0xBF} : std::vector<std::uint8_t>{};
        out.insert(out.end(), text.begin(), text.end());
        return out;
    };
    const std::string odd_name = "a&b <c> \"d\" 'e'";
    // Five encodings are rewritten in kind, four texts stay untouched. The UTF-8 cases still
    // declare UTF-16 in their XML line, so the encoding must be taken from the bytes and not from
    // that line. The reference &#95; stands for an underscore, so a full XML reader would see
    // id_rsa, but the name is compared as written and does not match.
    const Case cases[] = {
        {"UTF-16LE with its mark", utf16(named, false, true), odd_name, utf16(renamed, false, true)},
        {"UTF-16BE with its mark", utf16(named, true, true), odd_name, utf16(renamed, true, true)},
        {"UTF-16LE without a mark", utf16(named, false, false), odd_name, utf16(renamed, false, false)},
        {"UTF-8 with its mark", utf8(named, true), odd_name, utf8(renamed, true)},
        {"UTF-8 without a mark", utf8(named, false), odd_name, utf8(renamed, false)},
        {"a numeric reference, which is not decoded", utf8(settings_text("id&#95;rsa"), false), "k", {}},
        {"a key read from a file", utf8(settings_text("id_rsa", "file"), false), "k", {}},
        {"another attachment named", utf8(settings_text("other"), false), "k", {}},
        {"no settings element", utf8("<Other><AttachmentName>id_rsa</AttachmentName></Other>", false), "k", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        Attaching a({{"id_rsa", bytes_of("private key")}, {"KeeAgent.settings", c.settings}});
        const std::size_t history_before = a.history(a.reopened());
        const CallResult result = a.call("rename_attachment", {{"name", "id_rsa"}, {"new_name", c.new_name}});
        ASSERT_TRUE(result.ok) << result.error;
        const Database db = a.reopened();
        // Checked in all cases: settings that cannot be matched to the key do not hinder the
        // rename itself.
        EXPECT_EQ(a.attachment(db, c.new_name), "private key");
        const std::string stored = a.attachment(db, "KeeAgent.settings");
        // An empty expectation stands for the settings as they were put in, compared byte for byte
        // with mark and byte order.
        const std::vector<std::uint8_t> want = c.expected.empty() ? c.settings : c.expected;
        EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), want);
        EXPECT_EQ(a.history(db), history_before + 1) << "one version for both changes";
    }
}

TEST(AttachmentCommands, RemoveDropsTheNameAndHistoryKeepsTheBytes)
{
    // The settings are in the list because they may be removed, though rename_attachment refuses
    // to touch their name.
    Attaching a({{"notes.txt", bytes_of("the notes")}, {"KeeAgent.settings", bytes_of("<EntrySettings/>")}});
    for (const std::string_view name : {"notes.txt", "KeeAgent.settings"}) {
        SCOPED_TRACE(std::string(name));
        // Read again for each name, since the removal before it has added a version.
        const std::size_t history_before = a.history(a.reopened());
        const std::string previous = a.attachment(a.reopened(), name);
        ASSERT_TRUE(a.call("remove_attachment", {{"name", name}}).ok);
        const Database db = a.reopened();
        EXPECT_EQ(a.attachment(db, name), "(none)");
        EXPECT_EQ(a.history(db), history_before + 1);
        const Entry& archived = a.current(db)->history->front();
        // The archived version leads from the name to an ID, and the ID to the bytes. The removal
        // may take away only the current version's link.
        const auto kept = db.attachments.at(archived.attachments.find(name)->second).data.bytes();
        EXPECT_EQ(std::string(kept.begin(), kept.end()), previous);
    }
    EXPECT_EQ(a.notices.size(), 2u);

    // Taken after the two removals, so it shows that the refused calls below add no change of
    // their own.
    const std::string before = a.app.file_bytes();
    EXPECT_EQ(a.call("remove_attachment", {{"name", "notes.txt"}}).error, "entry has no field notes.txt");
    EXPECT_EQ(a.call("remove_attachment", {{"id", "nope"}, {"name", "x"}}).error, "not found");
    EXPECT_EQ(a.app.file_bytes(), before);
    EXPECT_EQ(a.notices.size(), 2u);
    // Comes last because nothing here unlocks the vault again. The entry's own ID is sent, so the
    // lock is the reason for this refusal.
    lock_vault(a.app.app, a.app.state());
    EXPECT_EQ(a.call("remove_attachment", {{"name", "x"}}).error, "the vault is locked");
}

}  // namespace
}  // namespace tarnwick::app
