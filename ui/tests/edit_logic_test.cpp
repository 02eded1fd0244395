// The editors' pure side: the edit record from the form, the time conversions, the move picker's
// rows, the generator's length rule and history.
#include "logic/format.hpp"
#include "logic/generator_recipe.hpp"
#include "screens/editor/entry_form.hpp"
#include "screens/editor/group_edit.hpp"
#include "screens/editor/local_time.hpp"
#include "screens/editor/pick_rows.hpp"
#include "screens/generator/history.hpp"
#include "support/forms.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tarnwick::ui {
namespace {

using testing::parse;
// Runs the test body in a fixed zone with summer time (POSIX rule, no zone files needed).
struct InZone : ::testing::Test {
    std::string saved;
    // Tells an unset TZ from one set to an empty string, so TearDown can unset the variable in the
    // first case and restore the empty value in the second.
    bool had = false;
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ")) {
            had = true;
            // Copied at once, because the setenv below may invalidate the pointer that getenv
            // returned.
            saved = tz;
        }
        // POSIX counts the offset westwards, so CET-1 means one hour ahead of UTC. Summer time
        // adds another hour from the last Sunday of March, at the default 02:00, to the last
        // Sunday of October at 03:00.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // Makes the C library take over the new TZ at once, as not each of its time functions
        // rereads the variable by itself.
        tzset();
    }
    // The environment belongs to the whole process, so the zone is put back for the tests that run
    // after this one.
    void TearDown() override
    {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

// The result has no seconds, and they are cut off, not rounded: 23:59:59Z on the last day of 2026
// becomes 00:59 the next day. An offset is applied first, so 12:30+02:00 is 10:30Z and, with two
// hours of summer time, 12:30 again. Text that is not a full date and time with a zone gives an
// empty string.
TEST_F(InZone, UtcToLocalInput)
{
    struct Case {
        const char* utc;
        const char* local;
    } cases[] = {
        {"2026-01-15T12:30:00Z", "2026-01-15T13:30"},      // winter: +1
        {"2026-07-15T12:30:00Z", "2026-07-15T14:30"},      // summer: +2
        {"2026-12-31T23:59:59Z", "2027-01-01T00:59"},      // across the year
        {"2026-07-15T12:30:00.250Z", "2026-07-15T14:30"},  // a fraction of a second
        {"2026-07-15T12:30:00+02:00", "2026-07-15T12:30"}, // an offset
        {"2026-07-15T12:30Z", "2026-07-15T14:30"},         // no seconds
        {"", ""},
        {"yesterday", ""},
        {"2026-02-30T00:00:00Z", ""}, // no such day
        {"2026-07-15T12:30:00", ""},  // no zone
        {"2026-07-15T12:30:00Zjunk", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utc_to_local_input(c.utc), c.local) << c.utc;
}

// The way back takes off one hour in winter and two in summer, and fills in ":00" when the seconds
// are missing. Here a refusal is nullopt and not an empty string. 29 February passes for 2024 and
// is refused for 2025, and a one-digit month is refused as well.
TEST_F(InZone, LocalInputToUtc)
{
    struct Case {
        const char* local;
        std::optional<std::string> utc;
    } cases[] = {
        {"2026-01-15T13:30", "2026-01-15T12:30:00Z"},
        {"2026-07-15T14:30", "2026-07-15T12:30:00Z"},
        {"2026-07-15T14:30:45", "2026-07-15T12:30:45Z"},
        {"2026-01-01T00:30", "2025-12-31T23:30:00Z"},
        {"2024-02-29T12:00", "2024-02-29T11:00:00Z"},
        {"2025-02-29T12:00", std::nullopt},
        {"", std::nullopt},
        {"2026-07-15", std::nullopt},
        {"2026-07-15T25:00", std::nullopt},
        {"2026-7-15T14:30", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(local_input_to_utc(c.local), c.utc) << c.local;
}

// The times lie at the edges of summer time. On 29 March 2026, 00:59Z is 01:59 local and 01:00Z is
// 03:00, because the clock skips an hour. On 25 October, 02:00Z is 03:00, just after the repeated
// hour. A time within that hour could not be used, since one local text there stands for two
// moments. The values have zero seconds, as the local text would lose any others.
TEST_F(InZone, TheTwoConversionsAgree)
{
    for (const char* utc : {"2026-03-29T00:59:00Z", "2026-03-29T01:00:00Z", "2026-10-25T02:00:00Z", "1999-12-31T23:00:00Z"})
        EXPECT_EQ(local_input_to_utc(utc_to_local_input(utc)), std::string(utc)) << utc;
}

// The match is on case and on the exact text: "notes" and " Notes" are free. Some names are
// reserved by their beginning, such as KP2A_URL_3. Trimming is left to the caller, and to_edit
// does it before it asks.
TEST(ReservedField, Names)
{
    struct Case {
        const char* name;
        bool reserved;
    } cases[] = {
        {"Title", true},      {"UserName", true}, {"Password", true},      {"URL", true},
        {"Notes", true},      {"otp", true},      {"KP2A_URL", true},      {"KP2A_URL_3", true},
        {"KPEX_PASSKEY_X", true}, {"KPXC_PASSKEY_USERNAME", true}, {"notes", false}, {"PIN", false},
        {" Notes", false},    {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_reserved_field(c.name), c.reserved) << c.name;
}

Form row_form(std::vector<std::pair<std::string, bool>> rows)
{
    Form f;
    // Row ids count up from 1, so each row in a form has its own, even when two names are equal.
    std::uint64_t n = 1;
    for (auto& [name, prot] : rows)
        f.custom.push_back(CustomField{name, prot, n++});
    return f;
}

// The form is refused with one message, the first that applies. Names are trimmed before the
// checks, so "PIN" and "PIN " count as two of the same and " Notes " is a standard field. The
// expiry comes last and is looked at only when the form says the entry expires.
TEST(ToEdit, RefusalsComeInOrder)
{
    struct Case {
        std::vector<std::pair<std::string, bool>> rows;
        bool expires;
        std::string expiry;
        std::string refusal;
    } cases[] = {
        {{{"", false}}, false, "", "a custom field needs a name"},
        {{{"   ", false}}, true, "", "a custom field needs a name"},
        {{{" Notes ", false}}, false, "", "Notes is a standard field; use its own box"},
        {{{"KP2A_URL_1", false}}, false, "", "KP2A_URL_1 is a standard field; use its own box"},
        {{{"PIN", false}, {"PIN ", true}}, false, "", "two custom fields are named PIN"},
        {{{"PIN", false}, {"", false}}, false, "", "a custom field needs a name"},
        {{}, true, "", "choose an expiry time"},
        {{}, true, "tomorrow", "choose an expiry time"},
        {{{"", false}}, true, "", "a custom field needs a name"}, // rows are checked before the expiry
    };
    for (const auto& c : cases) {
        Form f = row_form(c.rows);
        f.expires = c.expires;
        f.expiry = c.expiry;
        Secrets s;
        auto r = to_edit(f, s, {});
        // The message may be read only from a refusal, so the test has to stop if the form was
        // accepted.
        ASSERT_FALSE(r.ok()) << c.refusal;
        EXPECT_EQ(r.error(), c.refusal);
    }
}

// The edit's otp has three meanings: null keeps the stored code, an empty string deletes it, and
// other text replaces it. A typed code wins over a removal. Null is sent only when the entry has a
// code that was neither removed nor typed over; an entry without one sends an empty string.
TEST(ToEdit, TheOneTimeCodeRule)
{
    struct Case {
        bool has_code, removed;
        std::string typed;
        Json otp;
    } cases[] = {
        {true, false, "", Json()},                                // untouched: kept
        {true, false, "  JBSWY3DPEHPK3PXP ", "JBSWY3DPEHPK3PXP"}, // typed: replaces, trimmed
        {true, true, "", ""},                                     // removed: deleted
        {true, true, "NEW", "NEW"},                               // removed, then a new one typed
        {false, false, "", ""},
        {false, false, "otpauth://totp/x?secret=AB", "otpauth://totp/x?secret=AB"},
    };
    for (const auto& c : cases) {
        Form f;
        f.has_code = c.has_code;
        f.code_removed = c.removed;
        Secrets s;
        s.otp = c.typed;
        auto r = to_edit(f, s, {});
        ASSERT_TRUE(r.ok());
        // Compares the JSON and not the record, because the difference between null and an empty
        // string has to survive into what is sent.
        EXPECT_EQ(*to_json(*r).find("otp"), c.otp) << c.typed;
    }
}

// Title, user name, password, URL and notes go out as typed, spaces included, since a space can be
// part of a password. Tags, further URLs and field names are trimmed, and the empty ones are
// dropped from the tags and URLs.
TEST(ToEdit, TheRecordKeepsTypedTextsAndCleansTheLists)
{
    Form f;
    f.title = "  Bank  ";
    f.username = " alice";
    f.url = "https://bank ";
    f.notes = " line\n";
    // Split at the commas, trimmed and freed of empty parts, this gives money, home and work.
    f.tags = " money , ,home,, work ";
    f.other_urls = {" https://a ", "   ", "https://b"};
    f.custom = {{" PIN ", true, 7}, {"Colour", false, 8}};
    Secrets s;
    s.password = " pass word ";
    // Values belong to the custom rows by position: "1234" goes to PIN and the empty one to
    // Colour. A change that reorders the rows has to reorder these too.
    s.values = {"1234", ""};
    // The last argument lists the names the entry had when it was opened. Those that no row
    // carries any more end up in remove_fields, here "Old"; the comparison uses the trimmed names,
    // so " PIN " still counts as PIN.
    auto r = to_edit(f, s, {"PIN", "Old", "Colour"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(to_json(*r), parse(R"({"title":"  Bank  ","username":" alice","password":" pass word ",
        "url":"https://bank ","notes":" line\n","otp":"","tags":["money","home","work"],
        "extra_urls":["https://a","https://b"],"icon":null,"expiry":{"kind":"never"},
        "fields":[{"name":"PIN","value":"1234","protected":true},{"name":"Colour","value":"","protected":false}],
        "remove_fields":["Old"]})"));
}

// A rename is not tracked as such. The row now says Code, no row says PIN, and so PIN is removed
// while Code is written as a field. A new entry passes an empty list of former names and therefore
// has nothing to remove.
TEST(ToEdit, RenamingAFieldRemovesTheOldNameAndANewEntryRemovesNothing)
{
    Form f = row_form({{"Code", false}});
    Secrets s;
    s.values = {"x"};
    auto edit = to_edit(f, s, {"PIN"});
    ASSERT_TRUE(edit.ok());
    EXPECT_EQ(*to_json(*edit).find("remove_fields"), parse(R"(["PIN"])"));
    auto fresh = to_edit(f, s, {});
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(*to_json(*fresh).find("remove_fields"), parse("[]"));
}

TEST_F(InZone, TheExpiryIsSentInUtcOrAsNever)
{
    Form f;
    f.expires = true;
    f.expiry = "2026-07-15T14:30";
    Secrets s;
    auto at = to_edit(f, s, {});
    ASSERT_TRUE(at.ok());
    EXPECT_EQ(*to_json(*at).find("expiry"), parse(R"({"kind":"at","at":"2026-07-15T12:30:00Z"})"));
    f.expires = false;
    // With expires off the text is neither parsed nor refused, so leftover text in the box does
    // not block saving.
    f.expiry = "garbage";
    auto never = to_edit(f, s, {});
    ASSERT_TRUE(never.ok());
    EXPECT_EQ(*to_json(*never).find("expiry"), parse(R"({"kind":"never"})"));
}

// The standard and reserved fields fill their own boxes or are left out of the custom rows, so of
// the eight fields just PIN and Colour become rows. Times are turned into local text for the
// input.
TEST_F(InZone, TheFormOfAView)
{
    EntryView v;
    v.id = "e1";
    v.title = "Bank";
    v.icon = 37;
    v.tags = {"money", "home"};
    v.extra_urls = {"https://b"};
    v.has_totp = true;
    v.times.expires = true;
    v.times.expiry = "2026-07-15T12:30:00Z";
    v.fields = {{"Title", "Bank", false}, {"UserName", "alice", false}, {"Password", std::nullopt, true},
                {"URL", std::nullopt, false}, {"otp", std::nullopt, true}, {"PIN", std::nullopt, true},
                {"KP2A_URL_1", "https://b", false}, {"Colour", "red", false}};
    // The counter is passed by reference and supplies the row ids: the two rows get 5 and 6 and it
    // is left at 7, so rows added later do not reuse an id.
    std::uint64_t next = 5;
    Form f = build_form(v, next);
    EXPECT_EQ(f.title, "Bank");
    EXPECT_EQ(f.icon, 37);
    EXPECT_EQ(f.username, "alice");
    // The view holds no value for this field, and the box then starts empty.
    EXPECT_EQ(f.url, "");
    // Joined with a comma and a space, a form that to_edit splits into the same tags again.
    EXPECT_EQ(f.tags, "money, home");
    EXPECT_EQ(f.expiry, "2026-07-15T14:30");
    EXPECT_TRUE(f.has_code && f.expires && !f.code_removed);
    ASSERT_EQ(f.custom.size(), 2u);
    EXPECT_EQ(f.custom[0], (CustomField{"PIN", true, 5}));
    EXPECT_EQ(f.custom[1], (CustomField{"Colour", false, 6}));
    EXPECT_EQ(next, 7u);
    // Picks the same names in the same order as the form's rows. The list has the form to_edit
    // takes for the former names.
    EXPECT_EQ(custom_names(v), (std::vector<std::string>{"PIN", "Colour"}));
}

// A name of spaces is empty after trimming and is refused, whatever the notes or icon hold. The
// notes keep their spaces, and an unset icon is sent as null.
TEST(GroupEdit, TrimsTheNameOnly)
{
    struct Case {
        GroupEditValues values;
        std::optional<std::string> json; // none: refused
    } cases[] = {
        {{"  Mail ", " kept ", std::nullopt}, R"({"name":"Mail","notes":" kept ","icon":null})"},
        {{"Mail", "", 19}, R"({"name":"Mail","notes":"","icon":19})"},
        {{"   ", "x", std::nullopt}, std::nullopt},
        {{"", "", 48}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = group_edit(c.values);
        if (!c.json) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), "a group needs a name");
        } else {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(*r, parse(*c.json));
        }
    }
}

// Uses the id as the name too, so the rows can be checked by either.
GroupNode node(std::string id, std::vector<GroupNode> children = {})
{
    GroupNode g;
    g.id = id;
    g.name = id;
    g.children = std::move(children);
    return g;
}

// Rows come parent first: Root, A, A1, A1x, A2, B. The excluded group and what lies below it stay
// in the list but cannot be chosen, which keeps a group from being moved into itself. Excluding A
// blocks rows 1 to 4, excluding Root blocks all six.
TEST(Flatten, IndentsByDepthAndExcludesASubtree)
{
    GroupNode root = node("Root", {node("A", {node("A1", {node("A1x")}), node("A2")}), node("B")});
    // Three no-break spaces for each level, because a page collapses ordinary ones. A1 lies two
    // levels down and gets six, A1x gets nine.
    const std::string nb = "\u00a0\u00a0\u00a0";
    struct Case {
        std::string exclude;
        std::vector<bool> may;
    } cases[] = {
        {"", {true, true, true, true, true, true}},
        {"A", {true, false, false, false, false, true}},
        {"A1", {true, true, false, false, true, true}},
        {"B", {true, true, true, true, true, false}},
        {"Root", {false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        auto rows = flatten(root, c.exclude);
        ASSERT_EQ(rows.size(), 6u);
        std::vector<bool> may;
        for (const auto& r : rows)
            may.push_back(r.may_choose);
        EXPECT_EQ(may, c.may) << c.exclude;
        EXPECT_EQ(rows[0].label, "Root");
        EXPECT_EQ(rows[2].label, nb + nb + "A1");
        EXPECT_EQ(rows[3].label, nb + nb + nb + "A1x");
        EXPECT_EQ(rows[5].id, "B");
    }
}

// Digits alone are accepted; a sign, a space, a point or an exponent gives nullopt. A number
// outside the range is moved to the nearer end, so 0 becomes 1 and 257 becomes 256. Digits too
// many for 64 bits also give 256 instead of wrapping round.
TEST(ParseClamped, TheLengthRule)
{
    struct Case {
        const char* text;
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"20", 20}, {"0", 1},      {"1", 1},  {"256", 256}, {"257", 256}, {"300", 256}, {"999", 256},
        {"99999999999999999999999", 256}, {"007", 7}, {"", std::nullopt}, {"-3", std::nullopt},
        {"1.5", std::nullopt}, {"+4", std::nullopt}, {"4e1", std::nullopt}, {" 4", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_clamped(c.text, 1, max_password_length), c.length) << c.text;
}

TEST(Remember, NewestFirstAtMostTwenty)
{
    std::vector<std::string> h;
    // 21 texts go in and the list holds 20, so the oldest, "1", has dropped out and "2" is last.
    for (int i = 1; i <= 21; ++i)
        h = remember(std::move(h), std::to_string(i));
    ASSERT_EQ(h.size(), 20u);
    EXPECT_EQ(h.front(), "21");
    EXPECT_EQ(h.back(), "2");
    // Repeats are kept: the same text again takes a place of its own at the front.
    h = remember(std::move(h), "21");
    EXPECT_EQ(h[0], "21");
    EXPECT_EQ(h[1], "21");
}

// Pins both the defaults and the field names that are sent, so changing either shows up here.
TEST(GeneratorRecipe, DefaultAndWireForm)
{
    EXPECT_EQ(to_json(GeneratorRecipe{}),
              parse(R"({"length":20,"lower":true,"upper":true,"digits":true,"symbols":false,"exclude_ambiguous":false})"));
}

// The texts are emptied at each depth, in objects and in arrays, while the keys and the structure
// stay. The two strings lie inside a nested object and an array in it, so a wipe of the top level
// alone would fail.
TEST(Wipe, ZerosTheTextsOfAnArgumentObject)
{
    Json j = Json::object({{"edit", Json::object({{"password", "hunter2"}, {"fields", Json::array({"x"})}})}});
    j.wipe_texts();
    EXPECT_EQ(j, parse(R"({"edit":{"password":"","fields":[""]}})"));
}

} // namespace
} // namespace tarnwick::ui
