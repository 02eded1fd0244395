// The commands answered inside the dispatcher: app_info, the generators, copy_text, the prompt
// and window commands, autofill.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/app_info.hpp"
#include "commands/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "support/app_fixture.hpp"

namespace tarnwick::app {
namespace {

using testing::AppFixture;
using testing::ShellCall;
using nlohmann::json;

TEST(AppInfo, AnswersItsKeysInOrder)
{
    AppFixture app;
    const auto result = app.call("app_info");
    ASSERT_TRUE(result.ok);
    // Parsed with ordered_json because plain json would sort the keys and hide the order they were
    // sent in.
    const auto info = nlohmann::ordered_json::parse(result.json);
    std::vector<std::string> keys;
    for (const auto& [key, value] : info.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "version", "kdbxmill_version", "build_id", "os",
                                              "quick_unlock_name", "databases_dir", "made_databases_dir"}));
    EXPECT_EQ(info["name"], "Tarnwick");
    // Written out as a literal, so this line has to change along with the app's version.
    EXPECT_EQ(info["version"], "1.1.2");
    EXPECT_EQ(info["os"], "linux");
    EXPECT_EQ(info["quick_unlock_name"], "your login password");
    // Null, but still present among the keys above: the page can rely on the key being there.
    EXPECT_TRUE(info["databases_dir"].is_null());
    EXPECT_EQ(info["made_databases_dir"], (app.dir / "data" / "databases").string());
    const std::string build_id = info["build_id"];
    // The build id differs between builds, so only its form is checked: nine lowercase hex digits.
    EXPECT_EQ(build_id.size(), 9u);
    EXPECT_EQ(build_id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(AppInfo, TheDatabasesFolderIsBesideTheSyncFolder)
{
    // The last part of the path is replaced: ".../sync" becomes ".../databases".
    EXPECT_EQ(made_databases_dir("/d/share/org.tarnwick.Tarnwick/sync"), "/d/share/org.tarnwick.Tarnwick/databases");
    // A bare "sync" has no parent folder to put a sibling in, so the new folder goes below it
    // instead.
    EXPECT_EQ(made_databases_dir("sync"), "sync/databases");
}

// Built by hand instead of with AppFixture, as the handle here must have no state attached.
TEST(HandlerCommands, AMissingStateIsRefusedWithTheShellsText)
{
    testing::RecordingShell shell;
    testing::InlineExecutor executor;
    AppHandle bare(shell, executor);
    // Filled in by the callback. The test reads it right after dispatch, which works because the
    // executor runs the work inline.
    std::optional<Reply> reply;
    dispatch(bare, command_table(), json_request("app_info", "{}", [&](Reply r) { reply = std::move(r); }));
    // Checks that a reply came at all before the next line reads its error.
    ASSERT_TRUE(reply && !reply->ok);
    EXPECT_EQ(reply->error,
              "state not managed for field `state` on command `app_info`. You must call `.manage()` before using "
              "this command");
}

// The spec may be an object or an array that gives the fields by position. In both, fields left
// out take their defaults.
TEST(GeneratePassword, DefaultsArrayFormAndRefusals)
{
    AppFixture app;
    const auto by_default = app.call("generate_password", R"({"spec": {}})");
    ASSERT_TRUE(by_default.ok);
    const std::string password = json::parse(by_default.json);
    EXPECT_EQ(password.size(), 20u);
    // Finding no character outside the set proves that symbols are off by default. It does not ask
    // that each class appear.
    EXPECT_EQ(password.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
              std::string::npos);
    const std::string twelve = json::parse(app.call("generate_password", R"({"spec": [12]})").json);
    EXPECT_EQ(twelve.size(), 12u);
    // The positions are length, lower and upper. Digits are left out and stay on by default, so
    // the six characters can only be digits.
    const std::string digits = json::parse(app.call("generate_password", R"({"spec": [6, false, false]})").json);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(app.call("generate_password",
                       R"({"spec": {"lower": false, "upper": false, "digits": false, "symbols": false}})")
                  .error,
              "choose at least one character class");
    // The other three classes are on by default, so symbols make four, and a length of 2 cannot
    // hold one character of each.
    EXPECT_EQ(app.call("generate_password", R"({"spec": {"length": 2, "symbols": true}})").error,
              "length 2 is shorter than the number of classes chosen");
}

TEST(GeneratePassphrase, DefaultsAndTheGeneratorsRefusals)
{
    AppFixture app;
    const std::string phrase = json::parse(app.call("generate_passphrase", R"({"spec": {}})").json);
    // Five separators stand between six words, which is the default count.
    EXPECT_EQ(std::count(phrase.begin(), phrase.end(), '-'), 5);
    const std::string spaced = json::parse(app.call("generate_passphrase", R"({"spec": [3, " "]})").json);
    // The array gives the word count and then the separator: three words have two spaces between
    // them.
    EXPECT_EQ(std::count(spaced.begin(), spaced.end(), ' '), 2);
    EXPECT_EQ(app.call("generate_passphrase", R"({"spec": {"words": 0}})").error, "a passphrase takes 1 to 20 words, not 0");
    // Nine characters, one more than the limit.
    EXPECT_EQ(app.call("generate_passphrase", R"({"spec": {"separator": "123456789"}})").error,
              "a separator is at most 8 characters");
    // An empty spec is fine, as the first call shows, but the spec itself must be given.
    EXPECT_EQ(app.call("generate_passphrase", "{}").error,
              "invalid args `spec` for command `generate_passphrase`: command generate_passphrase missing required key spec");
}

TEST(CopyText, WritesTheClipboardAndKeepsTheRecord)
{
    AppFixture app;
    const auto before = app.state().last_activity.value;
    // Moves the clock so that a command that touched last_activity would leave a different time.
    // Copying must not count as activity, or it would put off whatever depends on idle time.
    app.clock.advance(std::chrono::seconds(5));
    const auto result = app.call("copy_text", R"({"text": "hunter2"})");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.json, "null");
    EXPECT_EQ(app.shell.clipboard(), "hunter2");
    ASSERT_TRUE(app.state().clipboard.value.has_value());
    // The app keeps its own record of the copied text next to the clipboard itself.
    EXPECT_EQ(app.state().clipboard.value->text.view(), "hunter2");
    EXPECT_EQ(app.state().last_activity.value, before);
}

// The record may exist only after the clipboard took the text. Otherwise the app would hold a
// record of something it never put there.
TEST(CopyText, AFailedWriteAnswersTheShellsTextAndKeepsNoRecord)
{
    AppFixture app;
    app.shell.fail_next("write_clipboard", "no clipboard owner");
    EXPECT_EQ(app.call("copy_text", R"({"text": "x"})").error, "no clipboard owner");
    EXPECT_FALSE(app.state().clipboard.value.has_value());
}

// Puts a prompt straight into the state under its window's label, without opening a window. The
// question's keys are out of alphabetical order and its text is not ASCII, so sorting or escaping
// on the way out would show.
void register_prompt(AppFixture& app, std::string label, PromptKind kind)
{
    app.state().prompts.value.emplace(
        label, PendingPrompt{.id = 3, .kind = kind, .question = nlohmann::ordered_json{{"z", 1}, {"a", "é"}}});
}

TEST(PromptCommands, PromptReadySetsReadyAtOnceAndOnlyForItsWindow)
{
    AppFixture app;
    register_prompt(app, "prompt-3", PromptKind::Ssh);
    const auto first = app.clock.monotonic();
    EXPECT_EQ(app.call("prompt_ready", "{}", "prompt-3").json, "null");
    // The clock moves on between two calls from the same window. The time of the first must stand,
    // so a page that reports ready twice cannot push it back.
    app.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(app.call("prompt_ready", "{}", "prompt-3").json, "null");
    EXPECT_EQ(app.state().prompts.value.at("prompt-3").ready_at, first);
    // A window without a prompt gets null as well, and no prompt is added for it.
    EXPECT_EQ(app.call("prompt_ready", "{}", "main").json, "null");
    EXPECT_EQ(app.state().prompts.value.size(), 1u);
    // With no calling window there is no label to look up, so this is an error and not null.
    EXPECT_EQ(app.call("prompt_ready", "{}", std::nullopt).error, "current webview is not a WebviewWindow");
}

TEST(PromptCommands, PromptQuestionAnswersTheRegisteredQuestionAndLeavesIt)
{
    AppFixture app;
    register_prompt(app, "prompt-3", PromptKind::Passkey);
    // The window's label selects the prompt. The kind is sent as lowercase text, and the question
    // goes out with its keys in the order they were registered.
    EXPECT_EQ(app.call("prompt_question", "{}", "prompt-3").json, R"({"kind":"passkey","question":{"z":1,"a":"é"}})");
    // Asking does not take the prompt away, so a page that reloads can ask again.
    EXPECT_EQ(app.state().prompts.value.size(), 1u);
    EXPECT_EQ(app.call("prompt_question", "{}", "main").json, "null");
    app.state().prompts.value.clear();
    EXPECT_EQ(app.call("prompt_question", "{}", "prompt-3").json, "null");
}

TEST(WindowRequest, OpensRaisesAndClosesByTheCallingWindow)
{
    AppFixture app;
    app.shell.add_window("main");
    EXPECT_EQ(app.call("window_request", R"({"request": {"do": "open", "name": "generator"}})").json, "null");
    // The script tells the shared index.html which window it is, and it is passed at creation, not
    // sent afterwards.
    EXPECT_EQ(app.shell.calls_named("create_window"),
              (std::vector<ShellCall>{{"create_window",
                                       {"generator", "index.html", "Password generator",
                                        "window.__WINDOW__ = 'generator'; window.__IMPORT__ = false;", "aux"}}}));
    // Emptied so that the next check can compare the full list of calls, in order, for a window
    // that is already open.
    app.shell.clear_calls();
    EXPECT_EQ(app.call("window_request", R"({"request": {"do": "open", "name": "generator"}})").json, "null");
    // No second window is created. The existing one is restored, shown and focused in that order,
    // and then told to generate, since its page has loaded already.
    EXPECT_EQ(app.shell.calls(), (std::vector<ShellCall>{{"window_exists", {"generator"}},
                                                         {"unminimise_window", {"generator"}},
                                                         {"show_window", {"generator"}},
                                                         {"focus_window", {"generator"}},
                                                         {"emit_to", {"generator", "generator-generate", "null"}}}));
    // The main window's request to close is answered like the others but has no effect. Only the
    // generator window really goes.
    EXPECT_EQ(app.call("window_request", R"({"request": {"do": "close"}})", "main").json, "null");
    EXPECT_TRUE(app.shell.windows().contains("main"));
    EXPECT_EQ(app.call("window_request", R"({"request": {"do": "close"}})", "generator").json, "null");
    EXPECT_FALSE(app.shell.windows().contains("generator"));
}

// Import has no window of its own. It opens the preferences with the import flag set to true in
// the start script.
TEST(WindowRequest, ImportOpensThePreferencesAtTheirImportSection)
{
    AppFixture app;
    EXPECT_EQ(app.call("window_request", R"({"request": {"do": "open", "name": "import"}})").json, "null");
    EXPECT_EQ(app.shell.calls_named("create_window").at(0).args,
              (std::vector<std::string>{"preferences", "index.html", "Preferences",
                                        "window.__WINDOW__ = 'preferences'; window.__IMPORT__ = true;", "aux"}));
    // The preferences are open by now and the start script will not run again, so the import
    // section is asked for by an event.
    app.call("window_request", R"({"request": {"do": "open", "name": "import"}})");
    EXPECT_EQ(app.shell.calls_named("emit_to").at(0).args,
              (std::vector<std::string>{"preferences", "preferences-import", "null"}));
}

// The page may name a window by its place in the list instead of its text.
TEST(WindowRequest, AnIndexOpensTheWindowItsTextNames)
{
    // The order is part of what the page relies on: index 0 is preferences, 1 is import and 2 is
    // generator. A new name in between would shift those after it.
    const std::string_view names[] = {"preferences", "import", "generator"};
    for (std::size_t index = 0; index < std::size(names); ++index) {
        SCOPED_TRACE(names[index]);
        // Two separate apps, so that each request finds no open window and has to create one.
        AppFixture by_name;
        AppFixture by_index;
        EXPECT_EQ(by_name.call("window_request", fmt::format(R"({{"request": {{"do": "open", "name": "{}"}}}})", names[index])).json,
                  "null");
        // The doubled braces are fmt's way of writing single ones. The name comes before "do"
        // here, so the order of the keys must not matter either.
        EXPECT_EQ(by_index.call("window_request", fmt::format(R"({{"request": {{"name": {}, "do": "open"}}}})", index)).json,
                  "null");
        EXPECT_EQ(by_index.shell.calls_named("create_window"), by_name.shell.calls_named("create_window"));
        // Without this, two apps that both created nothing would count as equal.
        EXPECT_EQ(by_index.shell.calls_named("create_window").size(), 1u);
    }
}

// The calling page gets null as if the window had opened. The failure goes to standard error, with
// the window's name and the shell's text.
TEST(WindowRequest, AFailedCreationIsPrintedNotAnswered)
{
    AppFixture app;
    app.shell.fail_next("create_window", "no display");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app.call("window_request", R"({"request": {"do": "open", "name": "preferences"}})").json, "null");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "could not open the preferences window: no display\n");
}

// Null and not false, even for autofill_enabled, so a page has to treat null as an answer of its
// own.
TEST(Autofill, BothAnswerNull)
{
    AppFixture app;
    EXPECT_EQ(app.call("autofill_enabled").json, "null");
    EXPECT_EQ(app.call("autofill_open_settings").json, "null");
}

}  // namespace
}  // namespace tarnwick::app
