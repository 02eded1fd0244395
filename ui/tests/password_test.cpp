// Master passwords in the page: the pure checks and words, the strength bar and its debounce,
// the passphrase generator, the new-database modal, the password change and the remote form.
#include "screens/password/password_rules.hpp"
#include "logic/sync_words.hpp"
#include "screens/password/change_password_modal.hpp"
#include "screens/password/create_modal.hpp"
#include "screens/password/meter.hpp"
#include "screens/password/passphrase_generator.hpp"
#include "screens/password/strength_check.hpp"
#include "screens/password/texts.hpp"
#include "screens/sync/remote_form.hpp"
#include "screens/sync/texts.hpp"
#include "support/forms.hpp"
#include "support/vtree.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using namespace testing;

// Checks the master-password rules and texts as plain functions, each through a table of inputs
// and expected results, and then drives the generator, the modals and the remote form against a
// FakeHost. A form test puts values into host.values or fires input events, submits the rendered
// tree, answers the recorded host call by name with reply or reject, and renders again to see the
// new state. A rendered tree is a snapshot, so a check after a reply needs a fresh render. Time
// moves only through host.advance, which makes the pause before a strength call exact to the
// millisecond. The fixtures declare the host first because the objects under test hold on to it.
TEST(Bits, WordsAndADigit)
{
    struct Case {
        std::uint64_t words;
        // The gain from a digit depends on the word count: log2(10) for its value plus
        // log2(words), so 6 words gain 3.32 + 2.58 and a single word only 3.32. The sum is rounded
        // to the nearest whole number, so 77.52 gives 78 while 83.43 gives 83. Zero words must
        // give 0, even though log2(0) has no finite value.
        bool digit, capitalise;
        std::int64_t bits;
    } cases[] = {
        {6, false, false, 78},  // 77.52
        {6, true, false, 83},   // 77.52 + 5.91
        {6, false, true, 78},   // capitals add nothing
        {1, false, false, 13},  // 12.92
        {1, true, false, 16},   // 12.92 + 3.32
        {20, false, false, 258}, // 258.4
        {20, true, false, 266},  // 258.4 + 7.64
        {0, false, false, 0},
    };
    for (const auto& c : cases) {
        PassphraseRecipe recipe;
        recipe.words = c.words;
        recipe.digit = c.digit;
        recipe.capitalise = c.capitalise;
        EXPECT_EQ(bits(recipe), c.bits) << c.words << (c.digit ? " with a digit" : "");
    }
}

TEST(StrengthLabel, ByScore)
{
    const char* labels[] = {"Very weak", "Weak", "Fair", "Strong", "Very strong", "Very strong"};
    // Score 5 is past the last of the five levels and must keep the top label instead of reading
    // beyond the list.
    for (std::uint64_t s = 0; s < 6; ++s)
        EXPECT_EQ(strength_label(s), labels[s]) << s;
    // The limit lies between 2 and 3, so "Fair" still counts as weak.
    EXPECT_TRUE(is_weak(2));
    EXPECT_FALSE(is_weak(3));
}

TEST(Refusal, TheChangesChecksInOrder)
{
    // The first failing check decides the message: an empty current password wins over everything
    // else, then an empty new one, then a mismatch, and last a new password equal to the current
    // one. The "Same" row shows the order of the last two: the new password equals the old, yet
    // the mismatch is reported, and the comparison respects case. A weak password is not refused
    // here.
    struct Case {
        const char *current, *fresh, *again;
        std::optional<std::string> refusal;
    } cases[] = {
        {"", "", "", "type the current password"},
        {"", "new", "new", "type the current password"},
        {"old", "", "x", "type a new password"},
        {"old", "new", "other", "the two new passwords are not the same"},
        {"same", "same", "same", "the new password is the same as the current one"},
        {"same", "same", "Same", "the two new passwords are not the same"},
        {"old", "weak", "weak", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.current, c.fresh, c.again), c.refusal) << c.current << "/" << c.fresh;
}

TEST(CreateRefusal, TheNewDatabasesChecksInOrder)
{
    // The first row breaks the name, password and confirmation rules at once, and the name is
    // reported. A name made only of spaces counts as missing, while spaces around a real name, as
    // in " db ", are accepted.
    struct Case {
        const char *name, *password, *again;
        bool understood;
        std::optional<std::string> refusal;
    } cases[] = {
        {"   ", "", "", false, "give the database a name"},
        {"db", "", "", false, "a password is required"},
        {"db", "a", "b", true, "the two passwords are not the same"},
        {"db", "a", "a", false, "confirm that you understand there is no way to recover a lost password"},
        {" db ", "a", "a", true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(create_refusal(c.name, c.password, c.again, c.understood), c.refusal) << c.name;
}

TEST(SyncLine, ByState)
{
    // Only the first line of an error message goes into the sentence, so "server said 503\nmore
    // detail" loses its second part. An empty message leaves the brackets empty. States in which
    // the sync is merely waiting share the line for a running one.
    struct Case {
        const char* state;
        const char* message;
        const char* line;
    } cases[] = {
        {"idle", "", "Synced. Other devices will ask for the new password."},
        {"syncing", "", "Sync has not finished. The Sync button shows when it has."},
        {"paused", "", "Sync has not finished. The Sync button shows when it has."},
        {"deferred", "", "Sync has not finished. The Sync button shows when it has."},
        {"error", "server said 503\nmore detail", "Sync did not finish (server said 503). It will try again."},
        {"error", "", "Sync did not finish (). It will try again."},
        {"conflict", "", "Sync found a conflict. Settle it from the Sync button before using another device."},
    };
    for (const auto& c : cases) {
        SyncStatus s;
        s.state = c.state;
        s.message = c.message;
        EXPECT_EQ(sync_line(s), c.line) << c.state;
    }
}

TEST(CheckUrl, TheAddressRules)
{
    const std::string https = "the address must start with https://";
    const std::string clear = "the address must start with https://; http:// would send the password in the clear";
    struct Case {
        const char* address;
        std::optional<std::string> message;
    } cases[] = {
        {"https://dav.example.org/db.kdbx", std::nullopt},
        {"https://dav.example.org:8443/", std::nullopt},
        {"dav.example.org/db.kdbx", https},
        {"https:///db.kdbx", "the address has no server name"},
        {"https://", "the address has no server name"},
        {"https://bob:pw@dav.example.org/", "put the user name and password in their own fields, not in the address"},
        {"http://dav.example.org/", clear},
        {"http://localhost:8080/x", std::nullopt},
        {"http://dav.localhost/x", std::nullopt},
        {"http://127.0.0.1/x", std::nullopt},
        {"http://[::1]:80/x", std::nullopt},
        {"http://[::2]/x", clear},
        {"http://localhost.evil.org/", clear},
        {"HTTPS://dav.example.org/", https},
        {"ftp://dav.example.org/", https},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_url(c.address), c.message) << c.address;
}

TEST(AgeText, Boundaries)
{
    // Ages are rounded down to whole units, so each change of unit is tested from both sides: 3599
    // s is still 59 min and 172799 s still 1 day. A negative age, which a clock running behind the
    // stamp would give, reads as "just now".
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {-5, "just now"},      {0, "just now"},       {59, "just now"},     {60, "1 min ago"},
        {3599, "59 min ago"},  {3600, "1 h ago"},     {86399, "23 h ago"},  {86400, "1 day ago"},
        {172799, "1 day ago"}, {172800, "2 days ago"}, {30 * 86400, "30 days ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(age_text(c.seconds), c.text) << c.seconds;
}

TEST(ToIso, Stamps)
{
    // The fraction is copied digit for digit, neither padded nor cut, so .1 stays .1 and nine
    // digits stay nine. The separators T and Z must be in place and the other positions must hold
    // digits. A stamp that is already in the long form is refused too, so the conversion cannot be
    // applied twice.
    struct Case {
        const char* stamp;
        std::optional<std::string> iso;
    } cases[] = {
        {"20260115T123045.123Z", "2026-01-15T12:30:45.123Z"},
        {"20260115T123045.123456789Z", "2026-01-15T12:30:45.123456789Z"},
        {"20260115T123045.1Z", "2026-01-15T12:30:45.1Z"},
        {"2026-01-15T12:30:45Z", std::nullopt},
        {"20260115T123045.12a4Z", std::nullopt},
        {"20260115X123045.123Z", std::nullopt},
        {"20260115T123045.123", std::nullopt},
        {"2026011xT123045.123Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_iso(c.stamp), c.iso) << c.stamp;
}

TEST(Meter, EmptyAndScored)
{
    // With no score the bar is still drawn, at zero width and hidden from screen readers, so there
    // is nothing to announce.
    VNode none = body_of(meter(std::nullopt));
    EXPECT_EQ(attr(only(by_class(none, "meter")), "aria-hidden"), "true");
    EXPECT_EQ(attr(only(by_tag(none, "span")), "style"), "width: 0");
    Strength s;
    // Score 2 is the third of five levels, so the bar fills 3/5, or 60%.
    s.score = 2;
    s.warning = "This is a top-10 common password";
    s.suggestions = {"Add another word or two.", "Avoid sequences."};
    VNode scored = body_of(meter(s));
    const VNode& bar = only(by_role(scored, "meter"));
    EXPECT_TRUE(bar.has_class("level-2"));
    EXPECT_EQ(attr(bar, "aria-valuetext"), "Fair");
    EXPECT_EQ(attr(only(by_tag(bar, "span")), "style"), "width: 60%");
    // The parts are joined with single spaces and otherwise left as they came: the label gets a
    // full stop, the warning does not.
    EXPECT_EQ(only(by_class(scored, "meter-line")).all_text(),
              "Fair. This is a top-10 common password Add another word or two. Avoid sequences.");
    // A score past the top level is held at the full width; without the limit 9 would give 200%.
    s.score = 9;
    EXPECT_EQ(attr(only(by_tag(only(by_role(body_of(meter(s)), "meter")), "span")), "style"), "width: 100%");
}

struct StrengthFixture : ::testing::Test {
    FakeHost host;
    std::vector<std::optional<Strength>> results;
    // The callback records each outcome, so a test can tell "not called" (an empty list) from
    // "called with no score" (one empty optional).
    StrengthCheck check{host, "pw", [this](std::optional<Strength> s) { results.push_back(s); }};
};

TEST_F(StrengthFixture, OneCallPerPauseAndALateAnswerIsDropped)
{
    // The first schedule would fire at 300 ms, but the second one at 200 ms replaces it and moves
    // the call to 500 ms. At 499 ms nothing has been sent, and the next millisecond sends one call
    // with "ab".
    host.values["pw"] = "a";
    check.schedule("db");
    host.advance(200);
    host.values["pw"] = "ab";
    check.schedule("db");
    host.advance(299);
    EXPECT_EQ(host.count("password_strength"), 0u);
    host.advance(1);
    ASSERT_EQ(host.count("password_strength"), 1u);
    EXPECT_EQ(host.pending("password_strength").args, parse(R"({"password":"ab","name":"db"})"));
    // The next check is sent while the one for "ab" is still unanswered, so two calls are open at
    // once.
    host.values["pw"] = "abc";
    check.schedule("db");
    host.advance(300);
    ASSERT_EQ(host.count("password_strength"), 2u);
    // settle answers a chosen call, here the older of the two open ones, where an answer by name
    // would not say which is meant.
    host.settle(*host.calls("password_strength")[0], Settled{true, parse(R"({"score":1,"guesses_log10":2.5})"), std::nullopt});
    EXPECT_TRUE(results.empty()); // the answer for "ab" came after "abc" was asked about
    host.reply("password_strength", parse(R"({"score":3,"guesses_log10":9})"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->score, 3u);
}

TEST_F(StrengthFixture, AnEmptyFieldClearsTheBarWithoutACall)
{
    host.values["pw"] = "";
    check.schedule("");
    host.advance(300);
    EXPECT_EQ(host.count("password_strength"), 0u);
    // The callback still runs, once and without a value. That is the input for which meter draws
    // the empty bar, so an old score does not stay on the page.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
}

// Finds the label by its exact text and fires a change event on the input nested inside it. The
// box gets the state passed in and is not toggled. Nodes found here point into root, which lives
// until the call ends even when the caller passes a temporary from view().
void tick_labelled(const VNode& root, std::string_view label, bool on)
{
    const VNode& l = only(find_all(root, [&](const VNode& n) { return n.tag == "label" && n.all_text() == label; }), label);
    FakeEvent e("change");
    e.with_checked(on);
    fire(only(by_tag(l, "input")), e);
}

TEST(PassphraseGeneratorForm, WordsAreClampedAndThePhraseGoesOut)
{
    FakeHost host;
    PassphraseGenerator gen(host);
    std::string phrase, error;
    // Each call renders the generator's current state again and wires the same two callbacks, one
    // for a phrase and one for an error.
    auto view = [&] { return gen.render([&](std::string p) { phrase = p; }, [&](std::string e) { error = e; }); };
    // The starting recipe has 6 words and no digit, which the Bits table puts at 78.
    EXPECT_EQ(only(by_class(view(), "muted")).all_text(), "about 78 bits");
    // The order of the rows matters, because one generator keeps its recipe through the loop.
    // "abc" is not a number and leaves the count alone, so it expects the 20 that "99" was cut to.
    struct Case {
        const char* typed;
        std::uint64_t words;
    } cases[] = {{"0", 1}, {"99", 20}, {"abc", 20}, {"7", 7}};
    for (const auto& c : cases) {
        // find_all returns pointers into the temporary tree, which lives only until this statement
        // ends. Kept in a variable, they would dangle.
        type_into(*find_all(view(), [](const VNode& n) { return attr(n, "type") == "number"; }).at(0), c.typed);
        EXPECT_EQ(gen.recipe().words, c.words) << c.typed;
    }
    tick_labelled(view(), password_text::digit, true);
    click(only_button(view(), password_text::make));
    // The spec carries the state left by the steps above: 7 from the last table row and the digit
    // just ticked.
    EXPECT_EQ(host.pending("generate_passphrase").args,
              parse(R"({"spec":{"words":7,"separator":"-","capitalise":false,"digit":true}})"));
    host.reply("generate_passphrase", Json("a-b-c"));
    EXPECT_EQ(phrase, "a-b-c");
    click(only_button(view(), password_text::make));
    // A rejected call goes to the error callback with the host's text unchanged.
    host.reject("generate_passphrase", Json("a passphrase takes 1 to 20 words, not 0"));
    EXPECT_EQ(error, "a passphrase takes 1 to 20 words, not 0");
}

// Holds the modal with its two ways out: closed counts the plain closes, and created receives the
// database that is handed on.
struct CreateFixture : ::testing::Test {
    FakeHost host;
    int closed = 0;
    std::optional<Opened> created;
    CreateModal modal{host, nullptr, [this] { ++closed; }, [this](Opened o) { created = o; }};
    VNode view() { return modal.render(); }
    void fill_form(const char* name, const char* password, bool understood = true)
    {
        // The name reaches the modal through an input event, while the passwords are placed
        // directly in the page's fields, where the modal reads them. The typing event also starts
        // the pause before a strength check, which only matters once a test advances the clock.
        type_into(element(view(), "new-name"), name);
        host.values["new-password"] = password;
        host.values["new-again"] = password;
        if (understood)
            tick_labelled(view(), password_text::understood, true);
    }
};

TEST_F(CreateFixture, ChecksComeBeforeAnyCall)
{
    fill_form("   ", "pw", true);
    submit_first_form(view());
    EXPECT_EQ(first_alert(view()), "give the database a name");
    // No call of any kind was made: the name was refused on the spot, and the strength check
    // scheduled by typing has not run because the clock stood still.
    EXPECT_EQ(host.invocations.size(), 0u);
}

TEST_F(CreateFixture, AWeakPasswordNeedsTheBoxAndTypingUnticksIt)
{
    fill_form(" Family ", "abc");
    host.advance(300); // the name's strength check
    host.reply("password_strength", parse(R"({"score":1,"guesses_log10":3})"));
    VNode v = view();
    ASSERT_EQ(by_role(v, "meter").size(), 1u);
    // Submitting asks for the strength again and does not rely on the score already shown in the
    // bar. Each submit below therefore needs its own password_strength reply before the modal goes
    // on.
    submit_first_form(v);
    EXPECT_EQ(host.pending("password_strength").args, parse(R"({"password":"abc","name":" Family "})"));
    host.reply("password_strength", parse(R"({"score":1,"guesses_log10":3})"));
    EXPECT_EQ(first_alert(view()), password_text::weak_refused);
    tick_labelled(view(), password_text::weak_ok, true);
    // The text is the same "abc" as before, so it is the input event that clears the consent, not
    // a changed value. The submit that follows must stop after the strength answer.
    type_into(element(view(), "new-password"), "abc");  // typing unticks it
    submit_first_form(view());
    host.reply("password_strength", parse(R"({"score":1,"guesses_log10":3})"));
    EXPECT_EQ(host.count("create_database"), 0u);
    tick_labelled(view(), password_text::weak_ok, true);
    submit_first_form(view());
    host.reply("password_strength", parse(R"({"score":1,"guesses_log10":3})"));
    // The name is sent as typed, with its outer spaces; the modal trims it only to see whether it
    // is blank.
    EXPECT_EQ(host.pending("create_database").args, parse(R"({"name":" Family ","password":"abc","key_file":false})"));
    // The create call is still unanswered here, so the button and the working element show the
    // busy state.
    EXPECT_EQ(only(by_class(view(), "primary")).all_text(), password_text::creating);
    EXPECT_EQ(by_class(view(), "working").size(), 1u);
}

TEST_F(CreateFixture, ACancelledKeyFileSaveLeavesTheFirstStep)
{
    fill_form("Family", "correct horse battery staple");
    tick_labelled(view(), password_text::key_file, true);
    // The note about the key file appears once its box is ticked.
    EXPECT_EQ(
        find_all(view(), [](const VNode& n) { return n.all_text() == password_text::key_file_note && n.tag == "p"; })
            .size(),
        1u);
    submit_first_form(view());
    host.reply("password_strength", parse(R"({"score":4,"guesses_log10":20})"));
    EXPECT_EQ(*host.pending("create_database").args.find("key_file"), Json(true));
    // A null answer means that no database was made, as opposed to a rejection, which carries an
    // error text.
    host.reply("create_database", Json());
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), password_text::create_title);
    EXPECT_FALSE(has_attr(only(by_class(v, "primary")), "disabled"));
    // The password stays in its field, so the user can submit the same form again.
    EXPECT_EQ(host.values["new-password"], "correct horse battery staple");
}

TEST_F(CreateFixture, TheSecondStepSetsUpSyncAndDoneHandsTheDatabaseOn)
{
    fill_form("Family", "correct horse battery staple");
    submit_first_form(view());
    host.reply("password_strength", parse(R"({"score":4,"guesses_log10":20})"));
    // An answer with a status moves the modal to its second step. The path in it is kept, because
    // sync_configure needs it below.
    host.reply("create_database", parse(R"({"status":{"open":true,"name":"Family","path":"/d/Family.kdbx"},"offer_unlock":false})"));
    // Once the database exists the master password is wiped from the page.
    EXPECT_EQ(host.values["new-password"], "");
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), password_text::nearly_done);
    // The spaces around the address are trimmed before the call, while the space inside "dav pw"
    // is part of the password and stays.
    host.values["sync-url"] = " https://dav.example.org/ ";
    host.values["sync-user"] = "alice";
    host.values["sync-password"] = "dav pw";
    submit_first_form(v);
    EXPECT_EQ(host.pending("sync_configure").args,
              parse(R"({"path":"/d/Family.kdbx","remote_url":"https://dav.example.org/","username":"alice","password":"dav pw"})"));
    host.reject("sync_configure", Json("server said 401"));
    EXPECT_EQ(first_alert(view()), "server said 401");
    EXPECT_EQ(host.values["sync-password"], ""); // the form empties it on every submit
    // After the failed attempt only the password has to be entered again; the address and user
    // name are still in their fields.
    host.values["sync-password"] = "dav pw";
    submit_first_form(view());
    host.reply("sync_configure", Json());
    EXPECT_EQ(only(by_role(view(), "status")).all_text(), password_text::sync_set_up);
    click(only_button(view(), password_text::done));
    // Done asks for the current status before it hands anything on, since the database may have
    // been locked in the meantime. An open one goes to the created callback.
    host.reply("vault_status", parse(R"({"open":true,"path":"/d/Family.kdbx"})"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status.path, "/d/Family.kdbx");
}

TEST_F(CreateFixture, DoneAfterTheDatabaseWasLockedJustCloses)
{
    fill_form("Family", "correct horse battery staple");
    submit_first_form(view());
    host.reply("password_strength", parse(R"({"score":4,"guesses_log10":20})"));
    host.reply("create_database", parse(R"({"status":{"open":true,"path":"/d/F.kdbx"},"offer_unlock":false})"));
    // Skipping sync leads to the same Done button, with a line that says sync can wait.
    click(only_button(view(), password_text::skip));
    EXPECT_EQ(find_all(view(), [](const VNode& n) { return n.tag == "p" && n.all_text() == password_text::sync_later; })
                  .size(),
              1u);
    click(only_button(view(), password_text::done));
    // With the database closed there is nothing to hand on, so the modal takes the plain close and
    // leaves created empty.
    host.reply("vault_status", parse(R"({"open":false})"));
    EXPECT_FALSE(created);
    EXPECT_EQ(closed, 1);
}

// The modal sits behind a pointer so that open can replace it within one test. The host stays the
// same, so call counts, field values and the closed counter carry over from one round to the next.
struct ChangeFixture : ::testing::Test {
    FakeHost host;
    int closed = 0;
    std::unique_ptr<ChangePasswordModal> modal;
    void open(bool key_file = false)
    {
        modal = std::make_unique<ChangePasswordModal>(host, nullptr, ChangePasswordProps{"/d/F.kdbx", key_file, [this] { ++closed; }});
    }
    VNode view() { return modal->render(); }
    // Writes the fields without firing events, so no strength check is scheduled. A test that
    // wants one must use type_into.
    void fields(const char* old, const char* fresh, const char* again)
    {
        host.values["pw-old"] = old;
        host.values["pw-new"] = fresh;
        host.values["pw-again"] = again;
    }
    // Returns copies of the texts, because the nodes belong to the local tree and go away with it.
    // The line about the change comes first and the one about sync second.
    std::vector<std::string> statuses()
    {
        std::vector<std::string> out;
        VNode v = view();
        for (auto* n : by_role(v, "status"))
            out.push_back(n->all_text());
        return out;
    }
};

TEST_F(ChangeFixture, RefusalsComeFirstAndAWeakPasswordIsOnlyNoted)
{
    open();
    submit_first_form(view());
    EXPECT_EQ(first_alert(view()), "type the current password");
    fields("old", "weak", "weak");
    // The value is already in the field; this event is what starts the pause before the strength
    // call. The name in that call is empty, as this modal is given only a path.
    type_into(element(view(), "pw-new"), "weak");
    host.advance(300);
    EXPECT_EQ(host.pending("password_strength").args, parse(R"({"password":"weak","name":""})"));
    host.reply("password_strength", parse(R"({"score":0,"guesses_log10":1})"));
    EXPECT_EQ(find_all(view(), [](const VNode& n) { return n.tag == "p" && n.all_text() == password_text::weak_note; })
                  .size(),
              1u);
    // Unlike the create modal, this one goes straight to change_password, without a second
    // strength check or a box to tick.
    submit_first_form(view());
    EXPECT_EQ(host.pending("change_password").args, parse(R"({"path":"/d/F.kdbx","old":"old","new":"weak"})"));
    EXPECT_EQ(only(by_class(view(), "primary")).all_text(), password_text::changing);
    host.reject("change_password", Json("The password was not changed because the server copy is newer"));
    EXPECT_EQ(first_alert(view()), "The password was not changed because the server copy is newer");
}

TEST_F(ChangeFixture, WithoutARemoteTheDoneViewSaysSo)
{
    for (bool key_file : {false, true}) {
        open(key_file);
        fields("old", "new", "new");
        submit_first_form(view());
        host.reply("change_password", Json(true));
        EXPECT_EQ(host.values["pw-new"], "");
        // A null status means that no remote is set up, so the flow ends here without a sync. The
        // second line then depends on the key file alone.
        host.reply("sync_status", Json());
        EXPECT_EQ(statuses(), (std::vector<std::string>{std::string(password_text::changed),
                                                        std::string(key_file ? password_text::key_file_unchanged
                                                                             : password_text::not_synced)}));
        // The host is shared by both rounds, so zero here covers the earlier round as well.
        EXPECT_EQ(host.count("sync_once"), 0u);
    }
}

TEST_F(ChangeFixture, TheSyncAfterTheChangeGivesTheLine)
{
    struct Case {
        // A reply with state "error" and a rejected call read differently: only the first promises
        // another try. As in SyncLine, the message is cut at its first line break, so "503\nretry
        // later" shows as 503.
        std::optional<std::string> reply; // none: rejected
        std::string line;
    } cases[] = {
        {R"({"state":"error","message":"503\nretry later"})", "Sync did not finish (503). It will try again."},
        {R"({"state":"idle","last":null})", "Synced. Other devices will ask for the new password."},
        {std::nullopt, "Sync did not finish (offline)."},
    };
    for (const auto& c : cases) {
        open();
        fields("old", "new", "new");
        submit_first_form(view());
        host.reply("change_password", Json(true));
        // Any status other than null means there is a remote, even if it has not synced yet and
        // "last" is null. That is what triggers sync_once.
        host.reply("sync_status", parse(R"({"state":"idle","last":null})"));
        EXPECT_EQ(host.pending("sync_once").args, parse(R"({"path":"/d/F.kdbx"})"));
        if (c.reply)
            host.reply("sync_once", parse(*c.reply));
        else
            host.reject("sync_once", Json("offline"));
        EXPECT_EQ(statuses().at(1), c.line);
    }
    // This closes the modal of the last round. Replacing the earlier ones did not run their close
    // callback, so the count is 1.
    click(only_button(view(), password_text::done));
    EXPECT_EQ(closed, 1);
}

TEST_F(ChangeFixture, AnAnswerOtherThanTrueOnlyClearsBusy)
{
    open();
    fields("old", "new", "new");
    submit_first_form(view());
    host.reply("change_password", Json(false));
    EXPECT_EQ(only(by_class(view(), "primary")).all_text(), password_text::change);
    // The fields are wiped only after a true answer, so the user can try again with what was
    // typed.
    EXPECT_EQ(host.values["pw-new"], "new");
}

struct RemoteFixture : ::testing::Test {
    FakeHost host;
    RemoteForm form{host};
    std::optional<std::string> url, user;
    // The outer optional tells whether the form was submitted, the inner one whether a password
    // came with it. An empty inner value means that the stored password is kept.
    std::optional<std::optional<std::string>> password;
    RemoteFormProps props;
    void SetUp() override
    {
        props.submit_label = "Save and sync";
        props.on_submit = [this](const RemoteEntry& e) {
            url = e.url;
            user = e.username;
            password = e.password;
        };
    }
};

TEST_F(RemoteFixture, TheAddressAndBothCredentialsAreChecked)
{
    host.values["sync-url"] = "http://dav.example.org/";
    submit_first_form(form.render(props));
    EXPECT_EQ(first_alert(form.render(props)),
              "the address must start with https://; http:// would send the password in the clear");
    // The faulty field is marked as well, so the message can be matched to it by a screen reader.
    EXPECT_EQ(attr(element(form.render(props), "sync-url"), "aria-invalid"), "true");
    host.values["sync-url"] = "https://dav.example.org/";
    host.values["sync-user"] = "alice";
    // A password of spaces counts as none, so a user name alone is refused and on_submit does not
    // run.
    host.values["sync-password"] = "  ";
    submit_first_form(form.render(props));
    EXPECT_EQ(first_alert(form.render(props)), remote_text::both_needed);
    EXPECT_FALSE(url);
    host.values["sync-password"] = " pw ";
    submit_first_form(form.render(props));
    EXPECT_EQ(url, "https://dav.example.org/");
    // The password is trimmed before it is handed over, so " pw " arrives as "pw".
    EXPECT_EQ(password, std::optional<std::string>("pw"));
    EXPECT_EQ(host.values["sync-password"], "");
    EXPECT_EQ(first_alert(form.render(props)), "");
}

TEST_F(RemoteFixture, AStoredPasswordIsKeptUntilChanged)
{
    props.password_stored = true;
    props.draft = RemoteInfo{"https://dav.example.org/db.kdbx", "alice"};
    VNode v = form.render(props);
    // The draft's values reach the page fields in a frame after the render, so the frames must run
    // before the fields are read.
    host.run_frames();
    EXPECT_EQ(host.values["sync-url"], "https://dav.example.org/db.kdbx");
    EXPECT_TRUE(has_attr(element(v, "sync-password"), "disabled"));
    EXPECT_EQ(attr(element(v, "sync-password"), "placeholder"), "********");
    submit_first_form(v);
    // The submit goes through although the user name has no password beside it, because one is
    // stored. The outer optional is set and the inner one is empty.
    ASSERT_TRUE(password);
    EXPECT_FALSE(*password);
    click(only_button(form.render(props), remote_text::change_password));
    // Focus also waits for a frame, after the render that enables the field.
    host.run_frames();
    EXPECT_EQ(host.focused, "sync-password");
    EXPECT_FALSE(has_attr(element(form.render(props), "sync-password"), "disabled"));
}

} // namespace
} // namespace tarnwick::ui
