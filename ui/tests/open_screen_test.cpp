// The open screen: its start sequence, the recents list, the password form and quick unlock.
#include "screens/open/open_screen.hpp"
#include "screens/open/texts.hpp"
#include "support/forms.hpp"
#include "support/vtree.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using namespace testing;
namespace OT = open_text;

// The two rows differ on purpose: the first has a remote and no key file, the second a key file
// and no remote. Tests depend on this order, because the first one is chosen at the start.
const char* two_recents = R"([{"path":"/d/family.kdbx","key_file":null,"remote_url":"https://dav/x"},
                               {"path":"/d/work.kdbx","key_file":"/k/work.key"}])";

struct OpenFixture : ::testing::Test {
    // The screen holds on to the host, so the host is declared before it and is destroyed after
    // it.
    FakeHost host;
    OpenScreen screen{host, nullptr};
    OpenProps props;
    std::optional<VaultStatus> opened;

    void SetUp() override
    {
        props.quick_unlock_name = "your login password";
        props.on_opened = [this](VaultStatus s) { opened = s; };
    }
    // Each call renders a fresh tree. Nodes found by the helpers belong to that tree, so a test
    // that keeps one must keep the tree in a variable as well.
    VNode view() { return screen.render(props); }
    void start(const char* recents = two_recents)
    {
        // The rendering between start() and the first reply is what hands the props to the screen,
        // as its constructor does not take them. Afterwards, with a recent database chosen, the
        // unlock_state question is still unanswered, and tests that need it reply themselves.
        screen.start();
        view();
        host.reply("storage_status", parse(R"({"problem":null,"key_file_originals":[]})"));
        host.reply("recent_databases", parse(recents));
        host.reply("import_daemon_plan", Json());
    }
};

TEST_F(OpenFixture, TheStartAsksForTheRecentsFirstAndTheOtherTwoBesideThem)
{
    screen.start();
    // All three requests go out before any reply and before the first render, so none of them
    // waits for another.
    ASSERT_EQ(host.invocations.size(), 3u);
    EXPECT_EQ(host.invocations[0]->command, "recent_databases");
    EXPECT_TRUE(host.has_pending("storage_status"));
    EXPECT_TRUE(host.has_pending("import_daemon_plan"));
    // The recents' answer alone brings the chosen database and its unlock state's question.
    host.reply("recent_databases", parse(two_recents));
    EXPECT_TRUE(host.has_pending("unlock_state"));
    EXPECT_EQ(only(by_tag(view(), "h2")).all_text(), "family.kdbx");
    // The slower answers come in after the choice was made and must not disturb it, which the
    // repeated heading check confirms.
    host.reply("import_daemon_plan", Json());
    host.reply("storage_status", Json::object());
    EXPECT_EQ(only(by_tag(view(), "h2")).all_text(), "family.kdbx");
}

TEST_F(OpenFixture, NoRecentsMeansNoListAndADisabledUnlock)
{
    start("[]");
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), OT::no_database);
    EXPECT_TRUE(by_class(v, "known").empty());
    const VNode& submit = only(find_all(v, [](const VNode& n) { return attr(n, "type") == "submit"; }));
    EXPECT_TRUE(has_attr(submit, "disabled"));
}

TEST_F(OpenFixture, TheFirstRecentIsChosenAndRowsShowTheirParts)
{
    start();
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), "family.kdbx");
    auto rows = by_tag(v, "li");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]->has_class("selected"));
    EXPECT_EQ(only(by_class(*rows[0], "badge")).all_text(), OT::syncs);
    EXPECT_EQ(attr(only(by_class(*rows[0], "badge")), "title"), "https://dav/x");
    EXPECT_TRUE(by_class(*rows[1], "badge").empty());
    EXPECT_EQ(attr(only(by_class(*rows[1], "forget")), "aria-label"), "Forget work.kdbx");
    // rows points into the tree held by v, and the next assignment to v replaces that tree, so the
    // row has to be used before it.
    click(*rows[1]);
    v = view();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), "work.kdbx");
    // The filter asks for class, tag and title together to single out the key file's label, whose
    // title carries the full path.
    EXPECT_EQ(attr(only(find_all(v, [](const VNode& n) { return n.has_class("path") && n.tag == "span" && n.get("title"); })), "title"),
              "/k/work.key");
}

TEST_F(OpenFixture, APasswordLeftEmptyIsNotSent)
{
    start();
    fire(only(by_tag(view(), "form")), "submit");
    // The password member is left out altogether instead of being sent as an empty string, and so
    // is the key file that this database does not have.
    EXPECT_EQ(host.pending("vault_open").args.dump(), R"({"path":"/d/family.kdbx"})");
}

TEST_F(OpenFixture, AWrongPasswordGetsTheAdviceAndSelectsTheField)
{
    start();
    host.values["password"] = "guess";
    fire(only(by_tag(view(), "form")), "submit");
    EXPECT_EQ(host.pending("vault_open").args.dump(), R"({"path":"/d/family.kdbx","password":"guess"})");
    // The reply is still outstanding here, so the submit button must carry the text for an attempt
    // in progress.
    EXPECT_EQ(attr(only_button(view(), OT::unlocking), "type"), "submit");
    host.reject("vault_open", Json("wrong password or key file"));
    EXPECT_EQ(only(by_role(view(), "alert")).all_text(),
              "wrong password or key file. If the password was changed on another device, type the new one.");
    // Selecting the field lets the next typing replace the wrong guess. The advice belongs to this
    // one message; another error, as the following check shows, passes through unchanged.
    EXPECT_EQ(host.selected, "password");
    EXPECT_EQ(password_error("the file is damaged"), "the file is damaged");
}

TEST_F(OpenFixture, ASuccessfulOpenEmptiesTheFieldAndHandsTheStatusOn)
{
    start();
    host.values["password"] = "pw";
    fire(only(by_tag(view(), "form")), "submit");
    // offer_unlock is false, so the status goes straight to on_opened with no question in between.
    host.reply("vault_open", parse(R"({"status":{"open":true,"name":"F","path":"/d/family.kdbx"},"offer_unlock":false})"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, "F");
    EXPECT_EQ(host.values["password"], "");
}

TEST_F(OpenFixture, TheQuickUnlockQuestionQuotesTheCheckDays)
{
    start();
    fire(only(by_tag(view(), "form")), "submit");
    host.reply("vault_open", parse(R"({"status":{"open":true,"path":"/d/family.kdbx"},"offer_unlock":true})"));
    // The question needs the settings, so config_get is answered before the dialog can appear.
    // Zero check days select the sentence saying there is no schedule.
    host.reply("config_get", parse(R"({"settings":{"password_check_days":0}})"));
    VNode v = view();
    const VNode& dialog = only(by_role(v, "dialog"));
    EXPECT_EQ(attr(dialog, "aria-label"), OT::question_title);
    EXPECT_EQ(by_tag(dialog, "p")[0]->all_text(),
              "Unlock family.kdbx with your login password next time? The master password is not asked for on a "
              "schedule. It is also asked for whenever that cannot be used. This is asked once; the switch is in "
              "Settings.");
    // The vault is already open at this point, but on_opened is held back until the question is
    // answered and unlock_set has been replied to.
    EXPECT_FALSE(opened);
    click(only_button(v, OT::yes));
    EXPECT_EQ(host.pending("unlock_set").args.dump(), R"({"path":"/d/family.kdbx","on":true})");
    host.reply("unlock_set", Json());
    EXPECT_TRUE(opened);
}

TEST_F(OpenFixture, ForgettingTheChosenDatabaseClearsTheChoice)
{
    start();
    click(only(by_class(*by_tag(view(), "li")[0], "forget")));
    EXPECT_EQ(host.pending("forget_database").args.dump(), R"({"path":"/d/family.kdbx"})");
    // The reply is the new list and replaces the old one. The remaining database is not chosen in
    // place of the forgotten one, so the heading goes back to the text for no database.
    host.reply("forget_database", parse(R"([{"path":"/d/work.kdbx"}])"));
    VNode v = view();
    ASSERT_EQ(by_tag(v, "li").size(), 1u);
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), OT::no_database);
}

TEST(Fresh, OnlyTheNewestRequestApplies)
{
    Fresh f;
    // Taking a second token makes the first one stale at once, which is how a late answer to an
    // older request can be told apart and dropped.
    auto first = f.next();
    auto second = f.next();
    EXPECT_FALSE(f.is_newest(first));
    EXPECT_TRUE(f.is_newest(second));
}

TEST(OpenTexts, OfferAndLine)
{
    auto state = [](const char* s) { return std::optional<UnlockState>(UnlockState{s, "", false}); };
    auto outcome = [](const char* o, bool changed = false, const char* msg = "") {
        return std::optional<UnlockOutcome>(UnlockOutcome{o, changed, msg});
    };
    EXPECT_EQ(key_offer("N", state("ready"), std::nullopt), "Use N");
    EXPECT_EQ(key_offer("N", state("declined"), std::nullopt), std::nullopt);
    // After these outcomes another attempt can still succeed, so the offer changes its wording.
    // After "unlocked" and "key_cleared" there is nothing left to try, so it disappears.
    for (const char* o : {"cancelled", "locked_out", "failed"})
        EXPECT_EQ(key_offer("N", state("ready"), outcome(o)), "Try N again") << o;
    for (const char* o : {"unlocked", "key_cleared"})
        EXPECT_EQ(key_offer("N", state("ready"), outcome(o)), std::nullopt) << o;
    EXPECT_EQ(unlock_line("N", outcome("locked_out")), "N is locked out. Enter your master password.");
    // A cleared key gives two different lines depending on whether the password changed. A failure
    // shows the message it came with, and a cancelled attempt shows none.
    EXPECT_EQ(unlock_line("N", outcome("key_cleared", true)), OT::key_changed);
    EXPECT_EQ(unlock_line("N", outcome("key_cleared", false)), OT::key_gone);
    EXPECT_EQ(unlock_line("N", outcome("failed", false, "boom")), "boom");
    EXPECT_EQ(unlock_line("N", outcome("cancelled")), std::nullopt);
    EXPECT_EQ(key_file_label(std::nullopt), "none");
    EXPECT_EQ(key_file_label(std::string("/a/b.key")), "b.key");
}

TEST_F(OpenFixture, QuickUnlockTriesOnceByItselfAndAgainOnlyWhenAsked)
{
    // This is set before start() so that the first render already allows the automatic attempt.
    props.may_unlock = true;
    start();
    host.reply("unlock_state", parse(R"({"state":"ready"})"));
    view();
    EXPECT_EQ(host.pending("unlock_with_key").args.dump(), R"({"path":"/d/family.kdbx","cause":"owner"})");
    EXPECT_TRUE(by_class(view(), "busy").size() == 1);
    host.reply("unlock_with_key", parse(R"({"outcome":"cancelled"})"));
    VNode v = view();
    // The state is still "ready" and the screen has been rendered again, yet the count stays at 1:
    // a cancelled attempt must not start itself anew with each render.
    EXPECT_EQ(host.count("unlock_with_key"), 1u);
    click(only_button(v, "Try your login password again"));
    view();
    EXPECT_EQ(host.count("unlock_with_key"), 2u);
    host.reply("unlock_with_key", parse(R"({"outcome":"unlocked"})"));
    // The outcome carries no vault status, so the screen asks for it separately, and on_opened
    // runs once that reply is in.
    host.reply("vault_status", parse(R"({"open":true,"path":"/d/family.kdbx"})"));
    EXPECT_TRUE(opened);
}

TEST_F(OpenFixture, NoAutomaticAttemptWhileTheOwnerHasNotShownTheWindow)
{
    // Unlike in the test before, may_unlock is left untouched. The key is ready, but the screen
    // just offers the button and sends nothing.
    start();
    host.reply("unlock_state", parse(R"({"state":"ready"})"));
    view();
    EXPECT_EQ(host.count("unlock_with_key"), 0u);
    EXPECT_EQ(only_button(view(), "Use your login password").tag, "button");
}

} // namespace
} // namespace tarnwick::ui

namespace tarnwick::ui {
namespace {

// The App drops the open screen inside on_opened; nothing of the screen may run after that.
TEST(OpenScreenLifetime, TheScreenMayGoAwayInsideItsOpenedCallback)
{
    FakeHost host;
    auto screen = std::make_unique<OpenScreen>(host, nullptr);
    OpenProps props;
    int opened = 0;
    props.on_opened = [&](VaultStatus) {
        ++opened;
        // This destroys the screen while one of its own reply handlers is still on the stack, so
        // on_opened has to be the last thing that handler does with the screen.
        screen.reset();
    };
    screen->start();
    screen->render(props);
    host.reply("storage_status", Json::object());
    host.reply("recent_databases", *Json::parse(R"([{"path":"/d/a.kdbx"}])"));
    testing::fire(testing::only(testing::by_tag(screen->render(props), "form")), "submit");
    host.reply("vault_open", *Json::parse(R"({"status":{"open":true},"offer_unlock":true})"));
    host.reply("config_get", *Json::parse(R"({"settings":{}})"));
    // Declining also goes through unlock_set, and its reply is what triggers on_opened and with it
    // the destruction.
    testing::click(testing::only_button(screen->render(props), open_text::no));
    host.reply("unlock_set", Json());
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(screen);
    // These requests were made by the screen and are answered after it is gone. Their callbacks
    // must notice that and do nothing, instead of reaching into a destroyed object.
    host.reply_all("import_daemon_plan", Json());
    host.reply_all("unlock_state", *Json::parse(R"({"state":"ready"})"));
}

} // namespace
} // namespace tarnwick::ui
