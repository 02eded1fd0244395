/*
 * Pins down the text form of the config in both directions, without touching the disk.
 * config_to_text must give an exact text, and config_from_text must turn that text back into an
 * equal Config. Further tests cover what the reader forgives, such as missing and unknown keys,
 * and what it rejects, with the exact wording and place of each message. Since whole texts are
 * compared, a change in key order, spacing or wording fails here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "config/config.hpp"
#include "support/default_config_text.hpp"

namespace tarnwick::config {
namespace {

using testing::default_config_text;

// Gives the message of a text that must not load. A text that loads after all gives "(read)", so
// the comparison fails with a readable difference.
std::string parse_error(std::string_view text)
{
    const auto config = config_from_text(text);
    return config ? "(read)" : config.error().message();
}

TEST(ConfigText, DefaultsAreWrittenExactly)
{
    EXPECT_EQ(config_to_text(Config{}).value(), default_config_text);
    EXPECT_EQ(config_from_text(default_config_text).value(), Config{});
}

TEST(ConfigText, MissingKeysTakeTheirDefaultsKeyByKey)
{
    // These are an empty text, an empty section, an empty list, and a key and a table that are
    // unknown. None of them is an error, and none changes a default.
    for (const char* text : {"", "[settings]\n", "database = []\n", "unknown = 1\n[other]\nx = 'y'\n"})
        EXPECT_EQ(config_from_text(text).value(), Config{}) << text;
    Config expected;
    // One key given in a section leaves its neighbours at their defaults, and an unknown key
    // inside a known section is passed over as well.
    expected.settings.lock_after_secs = 60;
    EXPECT_EQ(config_from_text("[settings]\nlock_after_secs = 60\nnote = 'ignored'\n").value(), expected);
}

TEST(ConfigText, WritesSetFieldsInTheirOrderAndKeepsTheListOrder)
{
    Config config;
    config.settings.entry_sort = EntrySort::Modified;
    config.settings.lock_after_secs = std::numeric_limits<std::uint64_t>::max();
    // The values are positional and follow the order in which the fields are written below. The
    // quotes in the path and the backslash in the key file must come out escaped. quick_unlock is
    // set to false, which is not the same as unset, so it gets a line.
    DatabaseEntry full{"/home/u/Pass \"words\".kdbx", "/home/u/key\\file", "20250301T101500.250Z",
                       "https://dav.example/p.kdbx", "u", "20250302T101500.250Z", false};
    // The second entry has just two fields set. Unset fields get no line at all, rather than an
    // empty value, and the relative path is written as it is.
    config.database = {full, DatabaseEntry{.path = "rel/only.kdbx"}};
    config.database[1].quick_unlock = true;
    // 4294967295 is the largest 32-bit count and 0 the smallest; a zero count is written like any
    // other.
    config.last_export = LastExport{"20250303T000000.000Z", "/x.kdbx", {{"login", 4294967295u}, {"note", 0}}};
    const std::string text = config_to_text(config).value();
    EXPECT_EQ(text,
              "[settings]\n"
              "lock_after_secs = 18446744073709551615\n"
              "lock_on_hide = false\n"
              "clipboard_clear_secs = 30\n"
              "backups_to_keep = 10\n"
              "poll_interval_secs = 300\n"
              "password_check_days = 14\n"
              "browser_integration = false\n"
              "entry_sort = \"modified\"\n"
              "ssh_agent = false\n"
              "lock_memory = false\n"
              "\n"
              "[[database]]\n"
              "path = \"/home/u/Pass \\\"words\\\".kdbx\"\n"
              "key_file = \"/home/u/key\\\\file\"\n"
              "last_opened = \"20250301T101500.250Z\"\n"
              "remote_url = \"https://dav.example/p.kdbx\"\n"
              "username = \"u\"\n"
              "password_checked = \"20250302T101500.250Z\"\n"
              "quick_unlock = false\n"
              "\n"
              "[[database]]\n"
              "path = \"rel/only.kdbx\"\n"
              "quick_unlock = true\n"
              "\n"
              "[last_export]\n"
              "at = \"20250303T000000.000Z\"\n"
              "database = \"/x.kdbx\"\n"
              "\n"
              "[[last_export.counts]]\n"
              "kind = \"login\"\n"
              "count = 4294967295\n"
              "\n"
              "[[last_export.counts]]\n"
              "kind = \"note\"\n"
              "count = 0\n");
    EXPECT_EQ(config_from_text(text).value(), config);

    // With no counts there is no [[last_export.counts]] table to write, yet the reader rejects a
    // [last_export] without that field. The empty list therefore has to be spelled out as "counts
    // = []" for the text to load again.
    config.last_export->counts.clear();
    const std::string empty_counts = config_to_text(config).value();
    EXPECT_TRUE(empty_counts.ends_with("[last_export]\nat = \"20250303T000000.000Z\"\ndatabase = \"/x.kdbx\"\n"
                                       "counts = []\n")) << empty_counts;
    EXPECT_EQ(config_from_text(empty_counts).value(), config);
}

TEST(ConfigText, ADatabaseWithOnlyItsPathHasEveryOtherFieldUnset)
{
    // The unknown key in the entry is ignored, and the fields without a line stay unset instead of
    // becoming empty strings or false.
    const Config config = config_from_text("[[database]]\npath = '/a.kdbx'\nextra = 1\n").value();
    ASSERT_EQ(config.database.size(), 1u);
    EXPECT_EQ(config.database[0], DatabaseEntry{.path = "/a.kdbx"});
}

TEST(ConfigText, FaultsNameTheirPlaceAndReason)
{
    // "entry_sort = " takes 13 columns, so the value starts at column 14, and the seven carets
    // cover Title with both of its quotes. The names of the variants are matched with their case,
    // so "Title" is not "title".
    EXPECT_EQ(parse_error("[settings]\nentry_sort = \"Title\"\n"),
              "config file: TOML parse error at line 2, column 14\n"
              "  |\n"
              "2 | entry_sort = \"Title\"\n"
              "  |              ^^^^^^^\n"
              "unknown variant `Title`, expected one of `title`, `created`, `modified`");
    // -1 is an integer, so its type is right and its value wrong. 2.5 in the next check is not an
    // integer at all, hence "invalid type" there.
    EXPECT_EQ(parse_error("[settings]\nlock_after_secs = -1\n"),
              "config file: TOML parse error at line 2, column 19\n"
              "  |\n"
              "2 | lock_after_secs = -1\n"
              "  |                   ^^\n"
              "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(parse_error("[settings]\nbackups_to_keep = 2.5\n"),
              "config file: TOML parse error at line 2, column 19\n"
              "  |\n"
              "2 | backups_to_keep = 2.5\n"
              "  |                   ^^^\n"
              "invalid type: floating point `2.5`, expected u64");
    // A missing field has no place of its own, so the message points at the header of the table
    // that lacks it: column 1, with twelve carets for the whole of [[database]].
    EXPECT_EQ(parse_error("[[database]]\nkey_file = '/k'\n"),
              "config file: TOML parse error at line 1, column 1\n"
              "  |\n"
              "1 | [[database]]\n"
              "  | ^^^^^^^^^^^^\n"
              "missing field `path`");

    // Each text is paired with the bare reason, without the place and the quoted line. The two
    // large integers fail at different steps: 18446744073709551616 is one more than 64 bits hold
    // and fails as a number, while 4294967296 is a valid integer that is one too large for the
    // 32-bit count.
    const std::pair<const char*, const char*> reasons[] = {
        {"settings = 1", "invalid type: integer `1`, expected struct Settings"},
        {"[settings]\nlock_on_hide = 'yes'", "invalid type: string \"yes\", expected a boolean"},
        {"[settings]\nlock_on_hide = 1", "invalid type: integer `1`, expected a boolean"},
        {"[settings]\nentry_sort = 1", "invalid type: integer `1`, expected enum EntrySort"},
        {"[settings]\npoll_interval_secs = 18446744073709551616",
         "integer out of range: the smallest is -9223372036854775808, the largest 18446744073709551615"},
        {"[settings]\nclipboard_clear_secs = '30'", "invalid type: string \"30\", expected u64"},
        {"database = 1", "invalid type: integer `1`, expected a sequence"},
        {"database = [1]", "invalid type: integer `1`, expected struct DatabaseEntry"},
        {"[[database]]\npath = 1", "invalid type: integer `1`, expected a path string"},
        {"[[database]]\npath = '/a'\nquick_unlock = 'no'", "invalid type: string \"no\", expected a boolean"},
        {"[last_export]\nat = 'x'\ndatabase = 'y'", "missing field `counts`"},
        {"[last_export]\nat = 'x'\ncounts = []", "missing field `database`"},
        {"[last_export]\nat = 'x'\ndatabase = 'y'\ncounts = {}", "invalid type: map, expected a sequence"},
        {"[last_export]\nat = 'x'\ndatabase = 'y'\n[[last_export.counts]]\nkind = 'k'\ncount = 4294967296",
         "invalid value: integer `4294967296`, expected u32"},
        {"[last_export]\nat = 'x'\ndatabase = 'y'\n[[last_export.counts]]\ncount = 1", "missing field `kind`"},
        {"[last_export]\nat = 1979-05-27\ndatabase = 'y'\ncounts = []",
         "invalid type: datetime `1979-05-27`, expected a string"},
        {"[settings\n", "expected `]` to close the header"},
    };
    for (const auto& [text, reason] : reasons) {
        const auto config = config_from_text(text);
        ASSERT_FALSE(config) << text;
        // A syntax fault such as the unclosed header arrives as the same kind of error as a wrong
        // type or a missing field, so a caller has one case to handle for all of them.
        const auto* parse = std::get_if<ConfigError::Parse>(&config.error().value);
        ASSERT_NE(parse, nullptr) << text;
        EXPECT_EQ(parse->error.reason(), reason) << text;
    }
}

TEST(ConfigText, APathThatIsNotUtf8CannotBeWritten)
{
    Config config;
    config.database.push_back(DatabaseEntry{.path = "/home/u/\xff.kdbx"});
    EXPECT_EQ(config_to_text(config).error().message(), "config file: path contains invalid UTF-8 characters");
    // The path is valid now and the key file is not: 0xC3 opens a two-byte character, but a dot
    // follows. This shows that the key file is checked as well as the path.
    config.database[0] = DatabaseEntry{.path = "/ok.kdbx", .key_file = "/home/\xc3.key"};
    EXPECT_EQ(config_to_text(config).error().message(), "config file: path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace tarnwick::config
