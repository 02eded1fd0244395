// The texts a page receives for arguments that do not decode, each naming the key and the command.
#include <gtest/gtest.h>

#include "support/app_fixture.hpp"

namespace tarnwick::app {
namespace {

using testing::AppFixture;

// Runs commands with arguments that cannot be decoded and compares the whole error text, so a
// change of wording, number spelling or byte offset fails here. A table pairs a command and its
// raw arguments with the expected text, and one loop sends each row to its own AppFixture.
// Separate tests cover what the table does not: the nesting limit from both sides, a bytes payload
// instead of JSON, and the unknown or repeated keys that are accepted.
struct Case {
    std::string_view command;
    // Kept as raw text rather than a JSON value, because several rows depend on what a parsed
    // value would lose: a repeated field, the spelling `1e3`, an unterminated string.
    std::string_view args;
    std::string_view text;
};

const Case cases[] = {
    // Absent keys, and arguments that are no object.
    {"forget_database", "{}", "invalid args `path` for command `forget_database`: command forget_database missing required key path"},
    {"forget_database", "[\"/a\"]", "invalid args `path` for command `forget_database`: command forget_database missing required key path"},
    {"forget_database", "\"/a\"", "invalid args `path` for command `forget_database`: command forget_database missing required key path"},
    {"forget_database", R"({"Path": "/a"})", "invalid args `path` for command `forget_database`: command forget_database missing required key path"},
    // Wrong JSON types, null for a required argument included.
    {"forget_database", R"({"path": 5})", "invalid args `path` for command `forget_database`: invalid type: integer `5`, expected path string"},
    {"forget_database", R"({"path": null})", "invalid args `path` for command `forget_database`: invalid type: null, expected path string"},
    {"copy_text", R"({"text": true})", "invalid args `text` for command `copy_text`: invalid type: boolean `true`, expected a string"},
    {"copy_text", R"({"text": ["a"]})", "invalid args `text` for command `copy_text`: invalid type: a sequence, expected a string"},
    {"config_set", R"({"settings": "x"})", "invalid args `settings` for command `config_set`: invalid type: a string, expected struct Settings"},
    {"config_set", R"({"settings": null})", "invalid args `settings` for command `config_set`: invalid type: null, expected struct Settings"},
    // Numbers out of range for their field.
    {"generate_password", R"({"spec": {"length": -1}})", "invalid args `spec` for command `generate_password`: invalid value: integer `-1`, expected u64"},
    {"generate_password", R"({"spec": {"length": 18446744073709551616}})", "invalid args `spec` for command `generate_password`: invalid type: floating point `18446744073709551616`, expected u64"},
    {"generate_password", R"({"spec": {"length": 5.5}})", "invalid args `spec` for command `generate_password`: invalid type: floating point `5.5`, expected u64"},
    {"config_set", R"({"settings": {"lock_after_secs": 5.0}})", "invalid args `settings` for command `config_set`: invalid type: floating point `5.0`, expected u64"},
    {"config_set", R"({"settings": {"lock_after_secs": 1e3}})", "invalid args `settings` for command `config_set`: invalid type: floating point `1e3`, expected u64"},
    {"config_set", R"({"settings": {"backups_to_keep": "3"}})", "invalid args `settings` for command `config_set`: invalid type: a string, expected u64"},
    // Records: missing and duplicate fields, unknown variants.
    {"window_request", R"({"request": {}})", "invalid args `request` for command `window_request`: missing field `do`"},
    {"window_request", R"({"request": {"do": "open"}})", "invalid args `request` for command `window_request`: missing field `name`"},
    {"window_request", R"({"request": {"do": "shut"}})", "invalid args `request` for command `window_request`: unknown variant `shut`, expected `open` or `close`"},
    {"window_request", R"({"request": {"do": "open", "name": "help"}})", "invalid args `request` for command `window_request`: unknown variant `help`, expected one of `preferences`, `import`, `generator`"},
    {"window_request", R"({"request": {"do": "open", "name": 3}})", "invalid args `request` for command `window_request`: invalid value: integer `3`, expected variant index 0 <= i < 3"},
    {"window_request", R"({"request": {"do": "open", "name": -1}})", "invalid args `request` for command `window_request`: invalid type: integer `-1`, expected variant identifier"},
    {"window_request", R"({"request": {"do": "open", "name": 1.0}})", "invalid args `request` for command `window_request`: invalid type: floating point `1.0`, expected variant identifier"},
    {"window_request", R"({"request": [1]})", "invalid args `request` for command `window_request`: invalid type: a sequence, expected internally tagged enum WindowRequest"},
    {"generate_password", R"({"spec": {"length": 8, "length": 9}})", "invalid args `spec` for command `generate_password`: duplicate field `length`"},
    {"generate_passphrase", R"({"spec": {"digit": true, "digit": true}})", "invalid args `spec` for command `generate_passphrase`: duplicate field `digit`"},
    {"config_set", R"({"settings": {"entry_sort": "name"}})", "invalid args `settings` for command `config_set`: unknown variant `name`, expected one of `title`, `created`, `modified`"},
    {"config_set", R"({"settings": {"ssh_agent": 1}})", "invalid args `settings` for command `config_set`: invalid type: integer `1`, expected a boolean"},
    {"generate_password", R"({"spec": [8, true, true, true, false, false, 1]})", "invalid args `spec` for command `generate_password`: invalid length 7, expected fewer elements in array"},
    {"generate_passphrase", R"({"spec": 6})", "invalid args `spec` for command `generate_passphrase`: invalid type: integer `6`, expected struct PassphraseRecipe"},
    // Text that is not JSON, or not UTF-8, or nested too deep.
    {"copy_text", R"({"text": "a)", "invalid args `text` for command `copy_text`: the JSON text ends early at byte 11"},
    {"copy_text", "{\"text\": \"\xff\"}", "invalid args `text` for command `copy_text`: invalid UTF-8 in the JSON text at byte 10"},
    {"copy_text", R"({"text": "\ud800"})", "invalid args `text` for command `copy_text`: invalid JSON at byte 16"},
    {"copy_text", "{\"text\": 'a'}", "invalid args `text` for command `copy_text`: invalid JSON at byte 9"},
    // A path holding a NUL byte, before anything touches the file system.
    {"forget_database", R"({"path": "/a\u0000b"})", "invalid args `path` for command `forget_database`: a path or name cannot contain a NUL byte"},
};

TEST(DecodingTexts, EachBadArgumentAnswersItsText)
{
    for (const Case& c : cases) {
        // The rows share the same assertions, so the trace is what tells which arguments failed.
        SCOPED_TRACE(std::string(c.args));
        // A new fixture for each row keeps the job count and the config file check below from
        // seeing an earlier row's effects.
        AppFixture app;
        const auto result = app.call(c.command, c.args);
        // The ASSERT lines leave the whole test at the first row that fails them, while a mismatch
        // in the EXPECT lines lets the remaining rows run.
        ASSERT_EQ(result.replies, 1);
        ASSERT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.text);
        // A refused argument must not get as far as a blocking job on the executor.
        EXPECT_EQ(app.executor.blocking_jobs, 0);
        // This matters most for the `config_set` rows: bad settings must not leave a config file
        // behind.
        EXPECT_FALSE(std::filesystem::exists(app.config_path())) << "nothing is written";
    }
}

TEST(DecodingTexts, NestingDeeperThan128IsRefused)
{
    // The enclosing object counts as one level, so depth 3 gives `{"spec": [[]]}`. The depth must
    // be at least 1, since `depth - 1` is unsigned and would wrap at 0.
    const auto nested = [](std::size_t depth) {
        return R"({"spec": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    AppFixture app;
    // 128 levels (the object and 127 arrays) are read, and the recipe then has the wrong shape.
    EXPECT_EQ(app.call("generate_password", nested(128)).error,
              "invalid args `spec` for command `generate_password`: invalid type: a sequence, expected u64");
    // One array more, 128 inside the object, and the depth limit answers instead of the complaint
    // about the recipe's shape.
    EXPECT_EQ(app.call("generate_password", nested(129)).error,
              "invalid args `spec` for command `generate_password`: JSON nested deeper than 128 levels");
}

// Unlike a JSON array or string, which the table shows reported as a missing key, a bytes payload
// gets a text of its own.
TEST(DecodingTexts, ABytesBodyIsRefusedForEveryArgument)
{
    AppFixture app;
    EXPECT_EQ(app.call_bytes("forget_database", "/a").error,
              "invalid args `path` for command `forget_database`: command forget_database expected a value for key "
              "path but the IPC call used a bytes payload");
}

// Repetition is treated differently by level: a repeated argument is accepted here, while a field
// repeated inside one record is the `duplicate field` error of the table.
TEST(DecodingTexts, UnknownKeysAreIgnoredAndALaterDuplicateArgumentWins)
{
    AppFixture app;
    // `extra` is unknown among the arguments and `colour` inside the record, so both levels are
    // tried. The two `spec` values differ in length, 1 and then 12, to show which one was used.
    const auto result = app.call("generate_password", R"({"spec": {"length": 1}, "extra": 1, "spec": {"length": 12, "colour": "red"}})");
    ASSERT_TRUE(result.ok) << result.error;
    // The reply is JSON text: 12 characters and the two quotes around them make 14. Had the first
    // `spec` won, the size would be 3.
    EXPECT_EQ(result.json.size(), 12u + 2u);
}

}  // namespace
}  // namespace tarnwick::app
