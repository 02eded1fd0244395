/*
 * Holds the command table against a second list written by hand, then sends calls through an
 * application fixture to see that the dispatcher does what the table says. The fixture's executor
 * counts tasks and blocking jobs, its clock is moved by hand, and each call returns its reply and
 * the number of replies. The same rows drive three tests: the table's contents, a call that passes
 * decoding, and a call with one required key taken out. The remaining tests cover unknown names
 * and commands that take no arguments.
 */
#include "commands/command_table.hpp"

#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/app_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app {
namespace {

using testing::AppFixture;

// What is expected of one command, with a call to try it by. The strings are views of literals, so
// a row owns no text.
struct Row {
    std::string_view name;
    RunKind run;
    // Whether the call in good_args moves last_activity. It is also compared with the table's
    // touch flag, so the two have to agree for that call.
    bool stamps;
    std::vector<std::pair<std::string_view, bool>> args;  // key, required
    // Has to hold every required key: the test of missing arguments removes one at a time and
    // expects that one to be named.
    std::string_view good_args;                           // a call that gets past decoding
};

// The commands routed so far, written out independently of the table they check.
const std::vector<Row> expected_rows = {
    {"autostart_get", RunKind::Task, false, {}, "{}"},
    {"autostart_set", RunKind::Task, false, {{"enabled", true}}, R"({"enabled": false})"},
    {"config_get", RunKind::Blocking, true, {}, "{}"},
    {"config_set", RunKind::Blocking, true, {{"settings", true}}, R"({"settings": {}})"},
    {"delete_database", RunKind::Task, false, {{"path", true}}, R"({"path": "/x.kdbx"})"},
    {"forget_database", RunKind::Blocking, true, {{"path", true}}, R"({"path": "/x.kdbx"})"},
    {"memory_lock_status", RunKind::Task, false, {}, "{}"},
    {"recent_databases", RunKind::Blocking, true, {}, "{}"},
    {"browser_status", RunKind::Blocking, true, {}, "{}"},
    {"browser_set", RunKind::Blocking, true, {{"enabled", true}}, R"({"enabled": false})"},
    {"browser_pairing_answer", RunKind::Blocking, true, {{"id", true}, {"name", false}}, R"({"id": 1})"},
    {"copy_secret", RunKind::Blocking, true, {{"id", true}, {"field", true}}, R"({"id": "x", "field": "Password"})"},
    {"copy_totp", RunKind::Blocking, true, {{"id", true}}, R"({"id": "x"})"},
    {"password_strength", RunKind::Blocking, false, {{"password", true}, {"name", true}},
     R"({"password": "abc", "name": ""})"},
    {"vault_open", RunKind::Blocking, true, {{"path", true}, {"password", false}, {"key_file", false}},
     R"({"path": "/x.kdbx"})"},
    {"vault_status", RunKind::Blocking, true, {}, "{}"},
    {"vault_lock", RunKind::Blocking, true, {}, "{}"},
    {"create_database", RunKind::Blocking, true, {{"name", true}, {"password", true}, {"key_file", true}},
     R"({"name": "", "password": "x", "key_file": false})"},
    {"tree", RunKind::Blocking, true, {}, "{}"},
    {"entries", RunKind::Blocking, true, {{"group", true}, {"first", false}, {"count", false}}, R"({"group": "x"})"},
    {"search", RunKind::Blocking, true, {{"query", true}, {"first", false}, {"count", false}}, R"({"query": "x"})"},
    {"entry", RunKind::Blocking, true, {{"id", true}}, R"({"id": "x"})"},
    {"entry_history", RunKind::Blocking, true, {{"id", true}}, R"({"id": "x"})"},
    {"secret", RunKind::Blocking, true, {{"id", true}, {"field", true}}, R"({"id": "x", "field": "y"})"},
    {"totp", RunKind::Blocking, false, {{"id", true}}, R"({"id": "x"})"},
    {"create_group", RunKind::Blocking, true, {{"parent", true}, {"edit", true}}, R"({"parent": "x", "edit": {}})"},
    {"update_group", RunKind::Blocking, true, {{"id", true}, {"edit", true}}, R"({"id": "x", "edit": []})"},
    {"delete_entry", RunKind::Blocking, true, {{"id", true}}, R"({"id": "x"})"},
    {"delete_group", RunKind::Blocking, true, {{"id", true}}, R"({"id": "x"})"},
    {"restore_entry", RunKind::Blocking, true, {{"id", true}}, R"({"id": "x"})"},
    {"move_entry", RunKind::Blocking, true, {{"id", true}, {"to", true}}, R"({"id": "x", "to": "y"})"},
    {"move_group", RunKind::Blocking, true, {{"id", true}, {"to", true}}, R"({"id": "x", "to": "y"})"},
    {"save_attachment", RunKind::Blocking, true, {{"id", true}, {"name", true}}, R"({"id": "x", "name": "y"})"},
    {"attach_file", RunKind::Blocking, true, {{"id", true}}, R"({"id": "x"})"},
    {"rename_attachment", RunKind::Blocking, true, {{"id", true}, {"name", true}, {"new_name", true}},
     R"({"id": "x", "name": "y", "new_name": "z"})"},
    {"remove_attachment", RunKind::Blocking, true, {{"id", true}, {"name", true}}, R"({"id": "x", "name": "y"})"},
    {"change_password", RunKind::Blocking, true, {{"path", true}, {"old", true}, {"new", true}},
     R"({"path": "/x.kdbx", "old": "a", "new": "b"})"},
    {"adopt_new_password", RunKind::Blocking, true, {{"path", true}, {"password", true}},
     R"({"path": "/x.kdbx", "password": "a"})"},
    {"create_entry", RunKind::Blocking, true, {{"group", true}, {"edit", true}}, R"({"group": "x", "edit": {}})"},
    {"update_entry", RunKind::Blocking, true, {{"id", true}, {"edit", true}}, R"({"id": "x", "edit": []})"},
    {"duplicate_entry", RunKind::Blocking, true, {{"id", true}}, R"({"id": "x"})"},
    {"pick_new_database_file", RunKind::Blocking, true, {}, "{}"},
    {"pick_database_file", RunKind::Blocking, true, {}, "{}"},
    {"pick_key_file", RunKind::Blocking, true, {}, "{}"},
    {"key_file_clear", RunKind::Blocking, true, {{"path", true}}, R"({"path": "/x.kdbx"})"},
    {"key_file_eject", RunKind::Task, false, {{"path", true}}, R"({"path": "/x.kdbx"})"},
    {"key_file_choose", RunKind::Task, false, {{"path", true}}, R"({"path": "/x.kdbx"})"},
    {"import_database", RunKind::Blocking, true, {}, "{}"},
    {"unlock_state", RunKind::Blocking, false, {{"path", true}}, R"({"path": "/x.kdbx"})"},
    {"unlock_set", RunKind::Blocking, true, {{"path", true}, {"on", true}}, R"({"path": "/x.kdbx", "on": false})"},
    {"unlock_forget", RunKind::Blocking, true, {{"path", true}}, R"({"path": "/x.kdbx"})"},
    {"unlock_with_key", RunKind::Blocking, true, {{"path", true}, {"cause", true}},
     R"({"path": "/x.kdbx", "cause": "owner"})"},
    {"storage_status", RunKind::Blocking, true, {}, "{}"},
    {"key_file_answer_original", RunKind::Blocking, true, {{"path", true}, {"delete", true}},
     R"({"path": "/x.key", "delete": false})"},
    {"sync_configure", RunKind::Blocking, true,
     {{"path", true}, {"remote_url", true}, {"username", true}, {"password", false}},
     R"({"path": "/x.kdbx", "remote_url": "https://h/x.kdbx", "username": "u"})"},
    {"sync_status", RunKind::Blocking, false, {}, "{}"},
    {"sync_pause", RunKind::Blocking, true, {{"paused", true}}, R"({"paused": true})"},
    // The body stamps only once the choice is known, which this one is not.
    {"sync_resolve", RunKind::Blocking, false, {{"choice", true}}, R"({"choice": "neither"})"},
    {"sync_now", RunKind::Blocking, true, {}, "{}"},
    {"sync_once", RunKind::Blocking, true, {{"path", true}}, R"({"path": "/x.kdbx"})"},
    {"unsynced_changes", RunKind::Blocking, true, {{"path", true}}, R"({"path": "/x.kdbx"})"},
    {"sync_download", RunKind::Blocking, true,
     {{"path", false}, {"remote_url", true}, {"username", true}, {"password", true}},
     R"({"remote_url": "https://h/", "username": "u", "password": "p"})"},
    {"merge_log", RunKind::Blocking, false, {{"limit", true}}, R"({"limit": 3})"},
    {"sync_forget", RunKind::Blocking, true, {{"path", true}}, R"({"path": "/x.kdbx"})"},
    {"ssh_status", RunKind::Blocking, true, {}, "{}"},
    {"ssh_launchctl", RunKind::Task, false, {}, "{}"},
    {"ssh_public", RunKind::Blocking, true, {{"id", true}}, R"({"id": "x"})"},
    {"create_ssh_entry", RunKind::Blocking, true, {{"group", true}, {"new", true}, {"source", true}},
     R"({"group": "x", "new": {}, "source": {"kind": "pasted", "private": "", "public": ""}})"},
    {"pick_ssh_key_file", RunKind::Blocking, true, {}, "{}"},
    {"ssh_answer", RunKind::Blocking, true, {{"allow", true}}, R"({"allow": false})"},
    {"import_files_pick", RunKind::Blocking, true, {}, "{}"},
    {"import_files_apply", RunKind::Blocking, true, {}, "{}"},
    {"import_files_cancel", RunKind::Blocking, true, {}, "{}"},
    {"credential_import_pending", RunKind::Blocking, true, {}, "{}"},
    {"credential_import_fetch", RunKind::Blocking, true, {}, "{}"},
    {"credential_import_apply", RunKind::Blocking, true, {}, "{}"},
    {"credential_import_cancel", RunKind::Blocking, true, {}, "{}"},
    {"import_daemon_plan", RunKind::Blocking, true, {}, "{}"},
    {"import_daemon_apply", RunKind::Blocking, true, {}, "{}"},
    {"generate_passphrase", RunKind::Handler, false, {{"spec", true}}, R"({"spec": {}})"},
    {"prompt_ready", RunKind::Handler, false, {}, "{}"},
    {"window_request", RunKind::Handler, false, {{"request", true}}, R"({"request": {"do": "close"}})"},
    {"app_info", RunKind::Handler, false, {}, "{}"},
    {"autofill_enabled", RunKind::Task, false, {}, "{}"},
    {"autofill_open_settings", RunKind::Handler, false, {}, "{}"},
    {"copy_text", RunKind::Handler, false, {{"text", true}}, R"({"text": "abc"})"},
    {"generate_password", RunKind::Handler, false, {{"spec", true}}, R"({"spec": {}})"},
    {"prompt_question", RunKind::Handler, false, {}, "{}"},
    {"browser_passkey_answer", RunKind::Blocking, true, {{"choice", false}}, R"({"choice": "new"})"},
    {"menu_state", RunKind::Task, false, {{"state", true}},
     R"({"state": {"unlocked": false, "dialog_open": false, "searching": false, "can_sync_now": false}})"},
    {"show_context_menu", RunKind::Task, false, {{"kind", true}, {"state", true}, {"at", false}},
     R"({"kind": "group", "state": {"unlocked": true, "dialog_open": false, "searching": false, "can_sync_now": false}})"},
};

TEST(CommandTable, EveryRowHasItsRunKindStampAndArguments)
{
    // Equal sizes, and every expected name found below, leave no room for a command that is in the
    // table only. A new command therefore fails here until it has a row in expected_rows.
    ASSERT_EQ(command_table().rows().size(), expected_rows.size());
    for (const Row& row : expected_rows) {
        SCOPED_TRACE(std::string(row.name));
        const CommandRow* command_row = command_table().find(row.name);
        // An assertion and not an expectation, as the pointer is dereferenced from here on.
        ASSERT_NE(command_row, nullptr);
        EXPECT_EQ(command_row->name, row.name);
        EXPECT_EQ(command_row->run, row.run);
        EXPECT_EQ(command_row->touch, row.stamps);
        // The loop indexes the table's arguments by the row's count, so a difference in size has
        // to end the test first.
        ASSERT_EQ(command_row->args.size(), row.args.size());
        for (std::size_t i = 0; i < row.args.size(); ++i) {
            // Compared by position, because the order of declaration decides which argument a
            // failed call names.
            EXPECT_EQ(command_row->args[i].key, row.args[i].first);
            EXPECT_EQ(command_row->args[i].required(), row.args[i].second);
        }
    }
}

TEST(CommandTable, EachCommandRunsByItsKindAndStampsOnlyWhenItSaysSo)
{
    // The browser switch looks at Firefox's manifest under HOME: a folder of the test's.
    const tarnwick::testing::TempDir home;
    // Declared after the folder and so destroyed before it: HOME stops naming the folder before
    // the folder goes.
    const tarnwick::testing::ScopedEnv home_env("HOME", home.path().c_str());
    for (const Row& row : expected_rows) {
        SCOPED_TRACE(std::string(row.name));
        // A new application for each command, so that counters start at zero and no command sees
        // what an earlier one changed.
        AppFixture app;
        // The clock only moves by hand. Without this step a stamp could equal the value already
        // there and go unnoticed.
        app.clock.advance(std::chrono::seconds(90));
        const auto before = app.state().last_activity.value;
        const auto result = app.call(row.name, row.good_args);
        // Only the number of replies is checked, not success: good_args promises to get past
        // decoding, and the body may still fail, as when /x.kdbx does not exist.
        EXPECT_EQ(result.replies, 1);
        const bool stamped = app.state().last_activity.value != before;
        EXPECT_EQ(stamped, row.stamps);
        // A handler command answers without the executor, and a blocking command counts twice, as
        // a task and as a job. So app_info gives 0 tasks and 0 jobs, autostart_get 1 and 0, and
        // config_get 1 and 1.
        EXPECT_EQ(app.executor.tasks, row.run == RunKind::Handler ? 0 : 1);
        EXPECT_EQ(app.executor.blocking_jobs, row.run == RunKind::Blocking ? 1 : 0);
    }
}

TEST(CommandTable, ARequiredArgumentLeftOutIsRefusedWithTheMissingKeyText)
{
    // One call for each required key: change_password is called three times, without path, without
    // old and without new. For vault_open only path is removed, since its other two arguments are
    // optional.
    for (const Row& row : expected_rows) {
        for (const auto& [key, required] : row.args) {
            if (!required)
                continue;
            SCOPED_TRACE(std::string(row.name));
            AppFixture app;
            // Every other argument given, so that this one is the first missing.
            nlohmann::ordered_json args = nlohmann::ordered_json::parse(row.good_args);
            // For password_strength without name this leaves {"password":"abc"}: password decodes,
            // and name is the first key found missing.
            args.erase(std::string(key));
            const auto result = app.call(row.name, args.dump());
            ASSERT_FALSE(result.ok);
            EXPECT_EQ(result.error, fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                                                key, row.name, row.name, key));
            // Holds for blocking commands too, so decoding has to come before the body is handed
            // to the blocking pool.
            EXPECT_EQ(app.executor.blocking_jobs, 0) << "the body must not run";
        }
    }
}

TEST(CommandTable, NamesMatchOnlyExactly)
{
    // Near misses of real names: another case, a space before or after, a newline at the end, a
    // prefix, one letter too many or wrong, and a hyphen for the underscore. A lookup that trims,
    // folds case or matches prefixes would let one of them through.
    for (const std::string_view name : {"Config_get", "config_get ", " config_get", "config", "CONFIG_GET", "",
                                        "config_getx", "vault_opem", "app_info\n", "generate-password"}) {
        SCOPED_TRACE(std::string(name));
        AppFixture app;
        const auto result = app.call(name, "{}");
        EXPECT_EQ(result.replies, 1);
        ASSERT_FALSE(result.ok);
        // The name is repeated as it came, spaces and newline included. The empty name leaves two
        // spaces in a row: "Command  not found".
        EXPECT_EQ(result.error, fmt::format("Command {} not found", name));
        // An unknown name is refused before a task is started, unlike a known command whose
        // arguments fail.
        EXPECT_EQ(app.executor.tasks, 0);
    }
}

TEST(CommandTable, ACommandWithoutArgumentsIgnoresWhateverBodyCame)
{
    // The bodies include text that no JSON parser accepts and an empty one, so success means the
    // body was not parsed at all.
    for (const std::string_view body : {"{}", R"({"other": [1, 2]})", "not json at all", "[]", ""}) {
        AppFixture app;
        const auto result = app.call("recent_databases", body);
        EXPECT_TRUE(result.ok) << body;
        // The empty list is the true answer here, as a fresh fixture has opened no database.
        EXPECT_EQ(result.json, "[]");
    }
    AppFixture app;
    // A bytes body is refused as soon as a command declares an argument, even an optional one.
    // With no argument declared there is nothing to look up in it, and the call goes through.
    const auto raw = app.call_bytes("config_get", "\x01\x02");
    EXPECT_TRUE(raw.ok);
}

}  // namespace
}  // namespace tarnwick::app
