/*
 * Checks create_entry and update_entry from the JSON edit to the saved file: which parts are
 * written, which stay, and what is refused. The fixture opens a small database and records each
 * notice of a local change, so a test can see both the file and whether the sync side was told.
 * Successful edits are read back from disk. Refused ones must leave the file's bytes and the open
 * vault's answers unchanged, and the lock file shows how far a refused command got before it
 * stopped.
 */
#include "commands/entry_edit_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/group_entries.hpp"
#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

using testing::last_entry;

using nlohmann::ordered_json;
using testing::OpenVaultApp;
using namespace kdbxmill;

// small_database's entry ("First", password "s3cret") in "Work", opened through vault_open, with a
// recorder where the sync worker is told.
struct Editing {
    using Prepare = std::function<void(Database&, EntryId)>;
    // prepare alters the database before it is saved and opened, and an empty function skips that
    // step. The recorder is installed after the opening, so notices holds only what later commands
    // report. It captures this, so an Editing object must stay where it was built.
    explicit Editing(const Prepare& prepare = {}) : app(prepared(prepare))
    {
        const Database db = reopened();
        work = tarnwick::testing::work_group(db);
        entry = tarnwick::testing::first_entry(db);
        app.state().local_change_notice = [this](const std::filesystem::path& path) {
            notices.push_back(system::path_text(path));
        };
    }
    static Database prepared(const Prepare& prepare)
    {
        Database db = tarnwick::testing::small_database("First");
        if (prepare)
            prepare(db, tarnwick::testing::first_entry(db));
        return db;
    }
    Database reopened() const { return *tarnwick::testing::read_database(app.database()); }
    testing::CallResult update(const ordered_json& edit)
    {
        return app.call("update_entry", ordered_json{{"id", entry.to_string()}, {"edit", edit}}.dump());
    }
    testing::CallResult create(const ordered_json& edit, std::string group = "")
    {
        // An empty group stands for the entry's own group, so a test cannot send an empty group id
        // through this helper.
        if (group.empty())
            group = work.to_string();
        return app.call("create_entry", ordered_json{{"group", group}, {"edit", edit}}.dump());
    }
    // The entry's field as the file now holds it: its text, and whether it is protected.
    std::optional<std::pair<std::string, bool>> field(std::string_view name, std::optional<EntryId> id = {}) const
    {
        const Database db = reopened();
        const EntryRef e = *db.entry(id.value_or(entry));
        const auto found = e->fields.find(name);
        // A missing field gives no value at all, which keeps it apart from a field that is there
        // with empty text. The entry itself has to exist, since the lookup above is dereferenced
        // unchecked.
        if (found == e->fields.end())
            return std::nullopt;
        return std::pair{std::string(*e->get(name)), found->second.is_protected()};
    }
    // The lock file stays behind after a command that took the lock, so its presence afterwards
    // tells whether the command got that far.
    bool lock_file_exists() const { return std::filesystem::exists(app.database().string() + ".lock-twk"); }

    OpenVaultApp app;
    GroupId work;
    EntryId entry;
    std::vector<std::string> notices;
};

Timestamp now_of(const OpenVaultApp& app)
{
    return *Timestamp::from_unix(app.clock.now().unix_seconds());
}

// The change's way back shares every record the change leaves alone: an update of one entry among
// many copies that entry and nothing else, from the command's start to its saved file.
TEST(EntryEditCommands, AnUpdateCopiesOnlyTheEntryItChanges)
{
    // Thirty more entries in the same group would raise the count of copies if the update touched
    // the group's other records.
    Editing e([](Database& db, EntryId) {
        const GroupMut work = *db.group_mut(tarnwick::testing::work_group(db));
        for (int n = 0; n < 30; ++n)
            work.add_entry()->fields.insert_or_assign("Title", Value::make_unprotected("More " + std::to_string(n)));
    });
    // The counter is read only now because building the fixture may already have copied records.
    // The difference then belongs to the update alone, which changes two fields, adds a history
    // version and still copies one record.
    const std::uint64_t copies = cow_record_copies();
    const auto updated = e.update({{"title", "Renamed"}, {"notes", "changed"}});
    ASSERT_TRUE(updated.ok) << updated.error;
    EXPECT_EQ(cow_record_copies() - copies, 1u);
    EXPECT_EQ(e.field("Title"), (std::pair{std::string("Renamed"), false}));
}

TEST(EntryEditCommands, AnEmptyCreateMakesTheStandardEntryAtTheEndOfTheGroup)
{
    Editing e;
    const auto created = e.create(ordered_json::object());
    ASSERT_TRUE(created.ok) << created.error;
    const std::string id = ordered_json::parse(created.json).get<std::string>();
    ASSERT_EQ(id.size(), 36u);
    // Parsing and printing gives the canonical form, so the two are equal only if the answer
    // already had it.
    EXPECT_EQ(id, Uuid::parse(id)->to_string()) << "lower-case hyphenated";
    const Database db = e.reopened();
    const EntryRef made = *db.entry(EntryId{*Uuid::parse(id)});
    EXPECT_EQ(made.parent().id(), e.work);
    EXPECT_EQ(last_entry(db, e.work), made.id());
    // An empty edit still writes the five standard fields with empty text, and only Password is
    // protected.
    for (const std::string_view name : {"Title", "UserName", "Password", "URL", "Notes"})
        EXPECT_EQ(e.field(name, made.id()), (std::pair{std::string(), name == "Password"})) << name;
    EXPECT_EQ(made->fields.size(), 5u);
    EXPECT_EQ(made->icon, IconId::built_in(0));
    ASSERT_TRUE(made->auto_type.has_value());
    EXPECT_TRUE(made->auto_type->enabled);
    EXPECT_EQ(made->times.creation, now_of(e.app));
    EXPECT_EQ(made->times.last_modification, now_of(e.app));
    // The one notice carries the database path and comes from the create, as the opening happened
    // before the recorder was set.
    EXPECT_EQ(e.notices, std::vector<std::string>{system::path_text(e.app.database())});
}

TEST(EntryEditCommands, EveryPartOfAnEditIsWritten)
{
    Editing e;
    // The edit mixes accepted spellings: expiry has "at" before "kind", and the two custom fields
    // come as an object and as an array of name, value and protected. The unknown key not_ours is
    // ignored. Tags keep their order and their duplicates.
    const ordered_json edit = {
        {"title", "Mail"},
        {"username", "ann"},
        {"password", "pw"},
        {"url", "https://mail.example"},
        {"notes", "line\nnext"},
        {"otp", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"},
        {"tags", {"b", "a", "b"}},
        {"extra_urls", ordered_json::array({"https://one.example"})},
        {"icon", 12},
        {"expiry", {{"at", "2030-01-02T03:04:05Z"}, {"kind", "at"}}},
        {"fields", {{{"name", "pin"}, {"value", "1234"}, {"protected", true}}, {"floor", "3", false}}},
        {"remove_fields", ordered_json::array()},
        {"not_ours", 1},
    };
    const auto created = e.create(edit);
    ASSERT_TRUE(created.ok) << created.error;
    const EntryId id{*Uuid::parse(ordered_json::parse(created.json).get<std::string>())};
    EXPECT_EQ(e.field("Title", id), (std::pair{std::string("Mail"), false}));
    EXPECT_EQ(e.field("UserName", id), (std::pair{std::string("ann"), false}));
    EXPECT_EQ(e.field("Password", id), (std::pair{std::string("pw"), true}));
    EXPECT_EQ(e.field("URL", id), (std::pair{std::string("https://mail.example"), false}));
    EXPECT_EQ(e.field("Notes", id), (std::pair{std::string("line\nnext"), false}));
    EXPECT_EQ(e.field("otp", id), (std::pair{std::string("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"), true}));
    // An extra address is stored as a numbered field, counted from 1.
    EXPECT_EQ(e.field("KP2A_URL_1", id), (std::pair{std::string("https://one.example"), false}));
    EXPECT_EQ(e.field("pin", id), (std::pair{std::string("1234"), true}));
    EXPECT_EQ(e.field("floor", id), (std::pair{std::string("3"), false}));
    const Database db = e.reopened();
    const EntryRef made = *db.entry(id);
    EXPECT_EQ(made->tags, (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(made->icon, IconId::built_in(12));
    EXPECT_EQ(made->times.expires, true);
    // 2030-01-02T00:00:00Z is 1893542400, and 3 hours, 4 minutes and 5 seconds add 11045, which
    // gives 1893553445.
    EXPECT_EQ(made->times.expiry, Timestamp::from_unix(1893553445));
}

TEST(EntryEditCommands, AnEmptyUpdateAddsOneHistoryVersionAndStampsTheModification)
{
    Editing e;
    const Database before = e.reopened();
    // Without this step the new modification time could equal the old one, and a missing stamp
    // would go unnoticed.
    e.app.clock.advance(std::chrono::hours(2));
    const auto updated = e.update(ordered_json::object());
    ASSERT_TRUE(updated.ok) << updated.error;
    EXPECT_EQ(updated.json, "null");
    const Database after = e.reopened();
    const EntryRef was = *before.entry(e.entry);
    const EntryRef now = *after.entry(e.entry);
    ASSERT_EQ(now->history->size(), 1u);
    // The version pushed to the history is the state before the edit. Even an edit that changes
    // nothing adds one, because the command does not compare old and new.
    EXPECT_EQ(now->history->front().fields, was->fields);
    EXPECT_EQ(now->fields, was->fields);
    EXPECT_EQ(now->tags, was->tags);
    EXPECT_EQ(now->times.last_modification, now_of(e.app));
    EXPECT_EQ(now->times.creation, was->times.creation);
    EXPECT_EQ(e.notices.size(), 1u);
}

TEST(EntryEditCommands, TheArrayFormsTakeThePartsInTheirOrder)
{
    Editing e;
    // title, username, password (null: unchanged), url, notes, otp, tags, extra_urls, icon, expiry, fields
    const ordered_json edit = {"T", "u", nullptr, "", nullptr, nullptr, nullptr, nullptr, 3, nullptr,
                               ordered_json::array({{"f", "v", true}})};
    ASSERT_TRUE(e.update(edit).ok);
    EXPECT_EQ(e.field("Title"), (std::pair{std::string("T"), false}));
    EXPECT_EQ(e.field("UserName"), (std::pair{std::string("u"), false}));
    EXPECT_EQ(e.field("Password"), (std::pair{std::string("s3cret"), true}));
    EXPECT_EQ(e.field("URL"), (std::pair{std::string(), false}));
    EXPECT_EQ(e.field("f"), (std::pair{std::string("v"), true}));
    EXPECT_EQ(e.reopened().entry(e.entry).value()->icon, IconId::built_in(3));
}

TEST(EntryEditCommands, TheOneTimeCodeRule)
{
    struct Case {
        ordered_json edit;
        std::optional<std::string> stored;  // none: no "otp" field afterwards
    };
    // Builds the address expected for a bare secret. The label is the entry's title and appears
    // twice, as the path and as the issuer.
    const auto made = [](std::string_view label, std::string_view secret) {
        return "otpauth://totp/" + std::string(label) + "?secret=" + std::string(secret) + "&issuer=" +
               std::string(label) + "&digits=6&period=30";
    };
    // A full address is stored as given, apart from the blanks around it. A bare secret is put in
    // upper case, loses its spaces, hyphens and "=" padding and is wrapped in an address. The
    // label uses the title from the same edit, so the title has to be applied first. It is
    // percent-encoded byte by byte: the slash becomes %2F and ü, two bytes in UTF-8, becomes
    // %C3%BC. Empty text removes the field.
    const Case cases[] = {
        {{{"otp", "  otpauth://totp/a?secret=JBFHX9CSUMMI2IFV \n"}}, "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV"},
        {{{"otp", "jbsw y3dp-ehpk 3pxp"}}, made("First", "JBFHX9CSUMMI2IFV")},
        {{{"otp", "jbswy3dpehpk3pxp"}, {"title", "Mail & Co/ü"}}, made("Mail%20%26%20Co%2F%C3%BC", "JBFHX9CSUMMI2IFV")},
        {{{"otp", "JBFHX9CSUMMI2IFV=="}}, made("First", "JBFHX9CSUMMI2IFV")},
        {{{"otp", ""}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit.dump());
        Editing e;
        // Each case starts with a code already stored, so the removal has something to remove and
        // the others must replace it.
        ASSERT_TRUE(e.update({{"otp", "otpauth://totp/old?secret=JBFHX9CSUMMI2IFV"}}).ok);
        const auto result = e.update(c.edit);
        ASSERT_TRUE(result.ok) << result.error;
        const auto otp = e.field("otp");
        if (c.stored) {
            ASSERT_TRUE(otp.has_value());
            EXPECT_EQ(otp->first, *c.stored);
            EXPECT_TRUE(otp->second);
        } else {
            EXPECT_FALSE(otp.has_value());
        }
    }
}

TEST(EntryEditCommands, ExtraUrlsReplaceEveryEarlierOneNumberedOverTheNonEmpty)
{
    Editing e([](Database& db, EntryId id) {
        for (const std::string_view name : {"KP2A_URL", "KP2A_URL_7"})
            db.entry_mut(id).value()->fields.insert_or_assign(std::string(name), Value::make_unprotected("old"));
    });
    // Empty items take no number: of "", "a", "", "b" the second becomes KP2A_URL_1 and the fourth
    // KP2A_URL_2. Both old names go, the one without a number and the one numbered 7, so no stale
    // address is left beside the new ones.
    ASSERT_TRUE(e.update({{"extra_urls", {"", "a", "", "b"}}}).ok);
    const Database db = e.reopened();
    std::vector<std::pair<std::string, std::string>> urls;
    for (const auto& [name, value] : db.entry(e.entry).value()->fields)
        if (name.starts_with("KP2A_URL"))
            urls.emplace_back(name, std::string(*db.entry(e.entry).value()->get(name)));
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::pair<std::string, std::string>>{{"KP2A_URL_1", "a"}, {"KP2A_URL_2", "b"}}));
    // An empty list is an edit in its own right and clears the addresses, unlike null, which
    // leaves a part alone.
    ASSERT_TRUE(e.update({{"extra_urls", ordered_json::array()}}).ok);
    EXPECT_FALSE(e.field("KP2A_URL_1").has_value());
}

TEST(EntryEditCommands, ExpiryNeverKeepsTheStoredTimeAndClearsTheFlag)
{
    Editing e;
    ASSERT_TRUE(e.update({{"expiry", {{"kind", "at"}, {"at", "2031-05-06T07:08:09Z"}}}}).ok);
    // "never" only switches the flag off. The time set by the first update stays stored, and
    // 1935817689 below is that same 2031-05-06T07:08:09Z.
    ASSERT_TRUE(e.update({{"expiry", {{"kind", "never"}, {"at", nullptr}}}}).ok);
    const Database db = e.reopened();
    const EntryRef entry = *db.entry(e.entry);
    EXPECT_EQ(entry->times.expires, false);
    EXPECT_EQ(entry->times.expiry, Timestamp::from_unix(1935817689));
}

TEST(EntryEditCommands, CustomFieldsAreRemovedThenWrittenTheLaterWinning)
{
    Editing e;
    ASSERT_TRUE(e.update({{"fields", {{"gone", "x", false}, {"kept", "y", true}}}}).ok);
    // Removal comes first, so kept is deleted and then written again with the new value and
    // protection. In the opposite order it would be missing afterwards. A name that does not exist
    // is skipped without an error. Of the two floor items the later one wins, with its protection
    // as well as its value.
    ASSERT_TRUE(e.update({{"remove_fields", {"gone", "kept", "never_there"}},
                          {"fields",
                           {{{"name", "floor"}, {"value", "a"}, {"protected", false}},
                            {{"name", "floor"}, {"value", "b"}, {"protected", true}},
                            {{"name", "kept"}, {"value", "z"}, {"protected", false}}}}})
                    .ok);
    EXPECT_EQ(e.field("floor"), (std::pair{std::string("b"), true}));
    EXPECT_EQ(e.field("kept"), (std::pair{std::string("z"), false}));
    EXPECT_FALSE(e.field("gone").has_value());
}

// Refusals before the file's lock is taken, after it (inside the change, undone by the frame's
// copy) and at decoding: each leaves the file byte for byte and tells the worker nothing.
TEST(EntryEditCommands, RefusedEditsLeaveFileAndVaultAsTheyWere)
{
    Editing e;
    const std::string before = e.app.file_bytes();
    // This answer comes from the open vault, not from the file, so comparing it at the end shows
    // that a half-applied change was undone in memory too.
    const std::string view_before = e.app.answer("entry", ordered_json{{"id", e.entry.to_string()}}.dump());
    const std::string nobody = EntryId::new_v4().to_string();
    struct Case {
        std::string_view command;
        ordered_json args;
        std::string text;
        bool locks_file;  // the refusal comes after the file lock
    };
    const std::string entry = e.entry.to_string();
    const std::string work = e.work.to_string();
    // Decoding errors name the argument and the command, then give the reason.
    const std::string decoding = "invalid args `edit` for command `update_entry`: ";
    // Malformed ids, reserved field names and decoding errors are refused before the file lock,
    // while unknown ids, one-time codes and times are refused after it. Several late cases also
    // set the title to "x", which must not survive the refusal. An otp of blanks is refused,
    // unlike an empty one, which removes the field. The digit 1 is not in the base32 alphabet, and
    // a time without its final Z is not accepted. ordered_json::array is spelled out where
    // nlohmann would turn a braced list of string-led pairs into an object.
    const Case cases[] = {
        {"update_entry", {{"id", entry}, {"edit", {{"fields", ordered_json::array({{"Title", "x", false}})}}}}, "Title is not a custom field name", false},
        {"update_entry", {{"id", entry}, {"edit", {{"fields", ordered_json::array({{"otp", "x", false}})}}}}, "otp is not a custom field name", false},
        {"update_entry", {{"id", entry}, {"edit", {{"fields", {{"ok", "x", false}, {"KP2A_URL_2", "x", false}}}}}},
         "KP2A_URL_2 is not a custom field name", false},
        {"create_entry", {{"group", work}, {"edit", {{"fields", ordered_json::array({{"", "x", false}})}}}}, " is not a custom field name", false},
        {"update_entry", {{"id", entry}, {"edit", {{"remove_fields", ordered_json::array({"KPEX_PASSKEY_X"})}}}},
         "KPEX_PASSKEY_X is not a custom field name", false},
        // The names are checked before the id.
        {"update_entry", {{"id", "nope"}, {"edit", {{"remove_fields", ordered_json::array({"Notes"})}}}}, "Notes is not a custom field name", false},
        {"update_entry", {{"id", "nope"}, {"edit", ordered_json::object()}}, "not found", false},
        {"create_entry", {{"group", entry + "0"}, {"edit", ordered_json::object()}}, "not found", false},
        {"update_entry", {{"id", nobody}, {"edit", {{"title", "x"}}}}, "not found", true},
        {"create_entry", {{"group", nobody}, {"edit", {{"title", "x"}}}}, "not found", true},
        {"create_entry", {{"group", entry}, {"edit", ordered_json::object()}}, "not found", true},
        {"update_entry", {{"id", entry}, {"edit", {{"title", "x"}, {"otp", "   "}}}},
         "That is neither an otpauth:// address nor a base32 secret.", true},
        {"update_entry", {{"id", entry}, {"edit", {{"title", "x"}, {"otp", "JBSWY3DPEHPK3PX"}}}},
         "That is neither an otpauth:// address nor a base32 secret.", true},
        {"update_entry", {{"id", entry}, {"edit", {{"title", "x"}, {"otp", "JBSWY3DPEHPK3PX1"}}}},
         "That is neither an otpauth:// address nor a base32 secret.", true},
        {"update_entry", {{"id", entry}, {"edit", {{"title", "x"}, {"expiry", {{"kind", "at"}, {"at", "2030-01-02T03:04:05"}}}}}},
         "\"2030-01-02T03:04:05\" is not a YYYY-MM-DDTHH:MM:SSZ time", true},
        {"update_entry", {{"id", entry}, {"edit", {{"icon", -1}}}}, decoding + "invalid value: integer `-1`, expected usize", false},
        {"update_entry", {{"id", entry}, {"edit", {{"icon", 2.5}}}}, decoding + "invalid type: floating point `2.5`, expected usize", false},
        {"update_entry", {{"id", entry}, {"edit", "x"}}, decoding + "invalid type: a string, expected struct EntryEdit", false},
        {"update_entry", {{"id", entry}, {"edit", {{"fields", nullptr}}}}, decoding + "invalid type: null, expected a sequence", false},
        {"update_entry", {{"id", entry}, {"edit", {{"remove_fields", nullptr}}}}, decoding + "invalid type: null, expected a sequence", false},
        {"update_entry", {{"id", entry}, {"edit", {{"tags", ordered_json::array({"a", 1})}}}}, decoding + "invalid type: integer `1`, expected a string", false},
        {"update_entry", {{"id", entry}, {"edit", {{"fields", ordered_json::array({{{"name", "a"}, {"value", "b"}}})}}}}, decoding + "missing field `protected`", false},
        {"update_entry", {{"id", entry}, {"edit", {{"fields", ordered_json::array({ordered_json::array({"a", "b"})})}}}},
         decoding + "invalid length 2, expected struct FieldEdit with 3 elements", false},
        {"update_entry", {{"id", entry}, {"edit", {{"fields", ordered_json::array({7})}}}}, decoding + "invalid type: integer `7`, expected struct FieldEdit", false},
        {"update_entry", {{"id", entry}, {"edit", {{"expiry", ordered_json::object({{"kind", "soon"}})}}}},
         decoding + "unknown variant `soon`, expected `never` or `at`", false},
        {"update_entry", {{"id", entry}, {"edit", {{"expiry", ordered_json::object({{"at", "2030-01-02T03:04:05Z"}})}}}}, decoding + "missing field `kind`", false},
        {"update_entry", {{"id", entry}, {"edit", {{"expiry", ordered_json::object({{"kind", "at"}})}}}}, decoding + "missing field `at`", false},
        {"update_entry", {{"id", entry}, {"edit", {{"expiry", {{"kind", "never"}, {"at", "2030-01-02T03:04:05Z"}}}}}},
         decoding + "invalid type: a string, expected unit", false},
        {"update_entry", {{"id", entry}, {"edit", {{"expiry", "never"}}}}, decoding + "invalid type: a string, expected adjacently tagged enum Expiry", false},
        {"update_entry", {{"id", entry}, {"edit", ordered_json::array({"", "", "", "", "", "", {}, {}, 0, nullptr, {}, {}, 1})}},
         decoding + "invalid length 13, expected fewer elements in array", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        // A lock file left by the case before would make the check below true for a command that
        // never took the lock. Removing a file that is not there is no error.
        std::filesystem::remove(e.app.database().string() + ".lock-twk");
        EXPECT_EQ(e.app.call(c.command, c.args.dump()).error, c.text);
        EXPECT_EQ(e.lock_file_exists(), c.locks_file);
    }
    // One comparison after the loop is enough, because a write by one of the cases would still
    // show here.
    EXPECT_EQ(e.app.file_bytes(), before);
    EXPECT_EQ(e.app.answer("entry", ordered_json{{"id", e.entry.to_string()}}.dump()), view_before);
    EXPECT_TRUE(e.notices.empty());
}

TEST(EntryEditCommands, AKeyGivenTwiceIsADecodingError)
{
    Editing e;
    // The text is put together by hand because an ordered_json object cannot hold the same key
    // twice, so dump() could not produce this input.
    const std::string json = R"({"id": ")" + e.entry.to_string() + R"(", "edit": {"title": "a", "title": "b"}})";
    EXPECT_EQ(e.app.call("update_entry", json).error,
              "invalid args `edit` for command `update_entry`: duplicate field `title`");
    // The rule also holds inside the nested expiry object, and the message names the inner key.
    const std::string expiry = R"({"id": ")" + e.entry.to_string() +
                               R"(", "edit": {"expiry": {"kind": "never", "kind": "at"}}})";
    EXPECT_EQ(e.app.call("update_entry", expiry).error,
              "invalid args `edit` for command `update_entry`: duplicate field `kind`");
}

TEST(EntryEditCommands, WithNoVaultOpenNothingIsTouched)
{
    Editing e;
    // Locking leaves the file on disk but no open vault. The commands must notice that before they
    // take the file lock, so no lock file may appear and no notice may be sent.
    ASSERT_TRUE(e.app.call("vault_lock").ok);
    const std::string before = e.app.file_bytes();
    EXPECT_EQ(e.create({{"title", "x"}}).error, "the vault is locked");
    EXPECT_EQ(e.update({{"password", "x"}}).error, "the vault is locked");
    EXPECT_EQ(e.app.call("duplicate_entry", ordered_json{{"id", e.entry.to_string()}}.dump()).error,
              "the vault is locked");
    EXPECT_EQ(e.app.file_bytes(), before);
    EXPECT_FALSE(e.lock_file_exists());
    EXPECT_TRUE(e.notices.empty());
}

}  // namespace
}  // namespace tarnwick::app
