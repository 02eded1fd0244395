// The prompt window's words and key rules, the window itself and the pairing dialog.
#include "screens/prompt/prompt_model.hpp"
#include "screens/prompt/prompt.hpp"
#include "screens/prompt/texts.hpp"
#include "support/forms.hpp"
#include "support/vtree.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using namespace testing;

// Checks the prompt's sentences, choices and key rules as plain functions, then runs the prompt
// window and the pairing dialog against a FakeHost. The window asks for its question when mounted,
// reports prompt_ready once it is shown, and takes answers from the user only one second after
// that report is answered. A countdown from timeout_ms runs beside this and denies at zero, armed
// or not. The pairing dialog waits for host events instead and can be shown again and again.
Peer peer(const char* json)
{
    auto p = decode_as<Peer>(parse(json));
    EXPECT_TRUE(p.ok()) << json;
    return p.ok() ? *p : Peer{};
}

TEST(PromptWords, WhoAndHowLong)
{
    // The presence of a terminal object decides how long a permission lasts, even when the object
    // is empty: with one it lasts until the app locks, without one until the program exits. A
    // program path is cut to its last part, so /usr/bin/ssh reads "ssh". The brackets after the
    // terminal hold only the details that are known.
    struct Case {
        const char* peer;
        const char* who;
        const char* lasts;
    } cases[] = {
        {"{}", "An unknown program", "Allowed, it may use this key until it exits."},
        {R"({"program":"/usr/bin/ssh","pid":42})", "ssh", "Allowed, it may use this key until it exits."},
        {R"({"program":"/usr/bin/git","parent":"bash"})", "git (started by bash)", "Allowed, it may use this key until it exits."},
        {R"({"program":"/usr/bin/ssh","terminal":{}})", "ssh in this terminal",
         "Allowed, this terminal may use this key until the app locks."},
        {R"({"program":"/usr/bin/ssh","parent":"zsh","terminal":{"shell":"zsh","device":"/dev/pts/3"}})",
         "ssh (started by zsh) in this terminal (zsh, /dev/pts/3)", "Allowed, this terminal may use this key until the app locks."},
        {R"({"program":"ssh","terminal":{"device":"/dev/pts/1"}})", "ssh in this terminal (/dev/pts/1)",
         "Allowed, this terminal may use this key until the app locks."},
    };
    for (const auto& c : cases) {
        Peer p = peer(c.peer);
        EXPECT_EQ(who(p), c.who) << c.peer;
        EXPECT_EQ(lasts(p), c.lasts) << c.peer;
    }
}

TEST(PromptWords, RouteLine)
{
    // Without a destination the sentence starts at "Forwarded", and the hops are joined in the
    // order given.
    struct Case {
        std::optional<std::string> destination;
        std::vector<std::string> through;
        const char* line;
    } cases[] = {
        {"git.example.org", {"jump1"}, "For git.example.org, forwarded through jump1."},
        {std::nullopt, {"a", "b", "c"}, "Forwarded through a, then b, then c."},
        {"h", {}, "For h, forwarded through ."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(route_line(Route{c.destination, c.through}), c.line);
}

// Builds a prompt whose kind and candidates vary, the two things the choices and labels depend on.
// The other values are fixed.
PasskeyPrompt passkey(const char* kind, std::vector<PasskeyCandidate> candidates)
{
    PasskeyPrompt p;
    p.id = 2;
    p.kind = kind;
    p.relying_party = "example.org";
    p.origin = "https://example.org";
    p.candidates = std::move(candidates);
    p.timeout_ms = 5000;
    return p;
}

TEST(PromptWords, RowLabelsAndOptions)
{
    std::vector<PasskeyCandidate> two = {{"e1", "Forum", "bob", false}, {"e2", "Shop", "amy", true}};
    // The table below keeps pointers to these two prompts, so they must outlive it.
    PasskeyPrompt sign = passkey("sign-in", two), create = passkey("create", two);
    struct Case {
        const PasskeyPrompt* prompt;
        // An empty choice stands for a new entry. An id that is not among the candidates gets an
        // empty label.
        PasskeyChoice option;
        const char* label;
    } cases[] = {
        {&sign, {"e1"}, "Forum (bob)"},
        {&create, {"e1"}, "Add to Forum (bob)"},
        {&create, {"e2"}, "Add to Shop (amy), replacing its passkey"},
        {&create, {}, "New entry"},
        {&sign, {"nope"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row_label(*c.prompt, c.option), c.label);
    EXPECT_EQ(options(sign).size(), 2u);
    // Creating offers one choice more than there are candidates: the new entry, placed last.
    // Signing in has no such choice, so without candidates its list is empty.
    EXPECT_EQ(options(create).size(), 3u);
    EXPECT_EQ(options(create).back(), PasskeyChoice{});
    EXPECT_EQ(options(passkey("create", {})), std::vector<PasskeyChoice>{PasskeyChoice{}});
    EXPECT_TRUE(options(passkey("sign-in", {})).empty());
    EXPECT_EQ(passkey_title(create), "Create a passkey");
    EXPECT_EQ(passkey_title(sign), "Sign in with a passkey");
}

TEST(PromptWords, Moved)
{
    // The selection stops at both ends and does not wrap. A missing or unknown choice is taken as
    // index 0 before the step is applied, so no choice with step 1 lands on "b", and "zzz" with
    // step -1 stays on "a".
    std::vector<PasskeyChoice> opts = {{"a"}, {"b"}, {}};
    struct Case {
        std::optional<PasskeyChoice> current;
        int step;
        std::optional<PasskeyChoice> result;
    } cases[] = {
        {PasskeyChoice{"a"}, 1, PasskeyChoice{"b"}},
        {PasskeyChoice{"b"}, 1, PasskeyChoice{}},
        {PasskeyChoice{}, 1, PasskeyChoice{}},      // the last stays
        {PasskeyChoice{"a"}, -1, PasskeyChoice{"a"}}, // the first stays
        {std::nullopt, 1, PasskeyChoice{"b"}},        // no choice counts as the first
        {PasskeyChoice{"zzz"}, -1, PasskeyChoice{"a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moved(opts, c.current, c.step), c.result);
    // With no options there is nothing to select, whatever the current choice was.
    EXPECT_FALSE(moved({}, PasskeyChoice{"a"}, 1));
}

TEST(PromptWords, PressFor)
{
    // Enter needs the modifier, while Escape and the arrows must come without it. A held key or an
    // unarmed window gives no press, so a key already down when the window appears cannot answer
    // it.
    struct Case {
        const char* key;
        bool modifier, repeat, armed;
        std::optional<Press> press;
    } cases[] = {
        {"Escape", false, false, true, Press::Deny},
        {"Escape", false, false, false, std::nullopt}, // not armed
        {"Escape", false, true, true, std::nullopt},   // held down
        {"Escape", true, false, true, std::nullopt},
        {"Enter", false, false, true, std::nullopt},
        {"Enter", true, false, true, Press::Allow},
        {"Enter", true, true, true, std::nullopt},
        {"ArrowUp", false, false, true, Press::Up},
        {"ArrowDown", false, false, true, Press::Down},
        {"ArrowDown", true, false, true, std::nullopt},
        {"a", false, false, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(press_for(c.key, c.modifier, c.repeat, c.armed), c.press) << c.key;
}

TEST(PromptWords, SecondsLeft)
{
    // Seconds are rounded up, so 1 ms still shows as 1 and 1001 ms as 2. Zero appears only when
    // the time has run out.
    struct Case {
        std::int64_t ms;
        std::uint64_t s;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {999, 1}, {1000, 1}, {1001, 2}, {30000, 30}};
    for (const auto& c : cases)
        EXPECT_EQ(seconds_left(c.ms), c.s) << c.ms;
}

// The peer is empty, which brings up the unidentified-program text, and the 3 s limit lets a test
// reach the end of the countdown in a few steps.
const char* ssh_question = R"({"kind":"ssh","question":{"id":1,"peer":{},"title":"Work key",
    "comment":"me@laptop","source":"Work.kdbx","timeout_ms":3000}})";

struct PromptFixture : ::testing::Test {
    FakeHost host;
    PromptWindow window{host};
    // render gives the window's content without a root, so it is put into a body that the search
    // helpers can start from.
    VNode view() { return h("body").kids(window.render()); }
    // Stops with prompt_ready sent but unanswered. A test must reply to it and advance 1000 ms
    // before any press or click can count.
    void start(const char* question)
    {
        window.mount();
        host.reply("prompt_question", parse(question));
        host.run_frames();
    }
    // Hands the event straight to the window's key handler, so the result does not depend on which
    // element has focus.
    void press(const char* key, bool modifier = false, bool repeat = false)
    {
        FakeEvent e("keydown");
        e.with_key(key);
        if (modifier)
            e.with_modifier();
        if (repeat)
            e.repeating();
        window.key(e);
    }
};

TEST_F(PromptFixture, ArmedOnlyOneSecondAfterReadyAndOneAnswerOnly)
{
    start(ssh_question);
    // Focus goes to the main element, not to a button, so a key pressed by chance does not
    // activate one.
    EXPECT_EQ(host.focused, PromptWindow::main_id);
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h1")).all_text(), prompt_text::ssh_title);
    EXPECT_EQ(by_tag(v, "strong").at(0)->all_text(), "An unknown program");
    EXPECT_EQ(by_tag(v, "strong").at(1)->all_text(), "Work key");
    EXPECT_EQ(
        find_all(v, [](const VNode& n) { return n.tag == "p" && n.all_text() == prompt_text::unidentified; }).size(),
        1u);
    press("Escape");
    host.advance(900); // prompt_ready has not answered: nothing counts yet
    host.reply("prompt_ready", Json());
    // The second is measured from the answer to prompt_ready, so the 900 ms before it do not help
    // and 999 ms is one too few. In all 1900 ms pass before the window is armed, less than the
    // 3000 ms at which the countdown would deny.
    host.advance(999);
    press("Escape");
    EXPECT_TRUE(has_attr(only_button(view(), prompt_text::deny), "disabled"));
    EXPECT_EQ(host.count("ssh_answer"), 0u);
    host.advance(1);
    EXPECT_TRUE(window.armed());
    press("Escape", false, true); // a repeat never answers
    press("Enter");               // Enter alone never answers
    EXPECT_EQ(host.count("ssh_answer"), 0u);
    // The first answer is the one that counts. The Escape and the click after it must not send a
    // second call for the same question.
    press("Enter", true);
    press("Escape");
    click(only_button(view(), prompt_text::deny));
    ASSERT_EQ(host.count("ssh_answer"), 1u);
    EXPECT_EQ(host.calls("ssh_answer")[0]->args, parse(R"({"allow":true})"));
}

TEST_F(PromptFixture, TheCountdownDeniesAtZeroAndAFailedReadyNeverArms)
{
    start(ssh_question);
    EXPECT_NE(only(find_all(view(), [](const VNode& n) { return n.tag == "p" && n.has_class("muted") && n.all_text().starts_with("The request"); })).all_text(), "");
    // Without a ready window the arming second does not start, but the countdown goes on: after
    // 2000 of 3000 ms it shows 1 s.
    host.reject("prompt_ready", Json("no window"));
    host.advance(2000);
    EXPECT_EQ(only(find_all(view(), [](const VNode& n) { return n.all_text() == "The request waits 1 s." && n.tag == "p"; })).tag, "p");
    EXPECT_FALSE(window.armed());
    // At zero the window denies by itself, although it was never armed.
    host.advance(1000);
    ASSERT_EQ(host.count("ssh_answer"), 1u);
    EXPECT_EQ(host.calls("ssh_answer")[0]->args, parse(R"({"allow":false})"));
    // Neither more time nor a click may answer again after that.
    host.advance(5000);
    click(only_button(view(), prompt_text::deny));
    EXPECT_EQ(host.count("ssh_answer"), 1u);
}

TEST_F(PromptFixture, PasskeyChoicesMoveWithTheArrowsAndGoWithTheAnswer)
{
    start(R"({"kind":"passkey","question":{"id":2,"kind":"create","relying_party":"example.org",
        "origin":"https://example.org","username":"bob","timeout_ms":60000,
        "candidates":[{"entry_id":"e1","title":"Forum","username":"bob","has_passkey":true}]}})");
    // Both steps are needed to arm the window; the arrows would be ignored otherwise.
    host.reply("prompt_ready", Json());
    host.advance(1000);
    VNode v = view();
    auto rows = by_role(v, "option");
    // One candidate and the new entry make two rows, with the first selected from the start.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->all_text(), "Add to Forum (bob), replacing its passkey");
    EXPECT_EQ(attr(*rows[0], "aria-selected"), "true");
    press("ArrowDown");
    // The second press finds the selection already on the last row and leaves it there.
    press("ArrowDown");
    EXPECT_EQ(attr(*by_role(view(), "option")[1], "aria-selected"), "true");
    press("Tab"); // no answer, no focus move
    EXPECT_EQ(host.count("browser_passkey_answer"), 0u);
    click(only_button(view(), prompt_text::allow));
    // The new entry has no id, so it is sent as the word "new".
    EXPECT_EQ(host.pending("browser_passkey_answer").args, parse(R"({"choice":"new"})"));
}

TEST_F(PromptFixture, ADeniedPasskeySendsNoChoiceAndNoQuestionLeavesThePageEmpty)
{
    start(R"({"kind":"passkey","question":{"id":2,"kind":"create","relying_party":"r","origin":"o","timeout_ms":1000,"candidates":[]}})");
    EXPECT_EQ(only(by_role(view(), "option")).all_text(), "New entry");
    host.advance(1000);
    // The only row is "New entry", yet a denial sends an object with no choice in it.
    EXPECT_EQ(host.pending("browser_passkey_answer").args, parse("{}"));
    FakeHost other;
    PromptWindow empty(other);
    empty.mount();
    // A null question means that nothing is waiting. The page keeps its main element, but with no
    // content.
    other.reply("prompt_question", Json());
    VNode page = h("body").kids(empty.render());
    EXPECT_TRUE(only(by_tag(page, "main")).children.empty());
}

struct PairingFixture : ::testing::Test {
    FakeHost host;
    PairingDialog dialog{host, nullptr};
    // The dialog is mounted before a test emits anything, because events are its only source of
    // questions.
    void SetUp() override { dialog.mount(); }
};

TEST_F(PairingFixture, AllowSendsTheTrimmedNameAndRefuseSendsNone)
{
    EXPECT_TRUE(is_nothing(dialog.render()));
    host.emit("browser-pairing", parse(R"({"id":11,"database":"Family"})"));
    VNode v = dialog.render();
    // The field starts with a suggested name, so the user can accept it without typing.
    EXPECT_EQ(attr(only(find_all(v, [](const VNode& n) { return attr(n, "id") == "pairing-name"; })), "value"), "firefox");
    FakeEvent typed("input");
    typed.with_value("  ");
    // A name of spaces only counts as empty and disables the button.
    fire(only(find_all(v, [](const VNode& n) { return attr(n, "id") == "pairing-name"; })), typed);
    EXPECT_TRUE(has_attr(only(by_class(dialog.render(), "primary")), "disabled"));
    FakeEvent named("input");
    named.with_value(" laptop firefox ");
    fire(only(find_all(dialog.render(), [](const VNode& n) { return attr(n, "id") == "pairing-name"; })), named);
    FakeEvent submit("submit");
    fire(only(by_tag(dialog.render(), "form")), submit);
    EXPECT_EQ(host.pending("browser_pairing_answer").args, parse(R"({"id":11,"name":"laptop firefox"})"));
    // The dialog goes away as soon as the answer is sent, without waiting for the host to confirm
    // it.
    EXPECT_TRUE(is_nothing(dialog.render()));
    // A "taken" name means that the earlier choice was already in use, so the dialog returns with
    // an alert and a new id.
    host.emit("browser-pairing", parse(R"({"id":12,"database":"Family","taken":"work"})"));
    VNode again = dialog.render();
    EXPECT_EQ(only(by_role(again, "alert")).all_text(), "\"work\" is already in use. Choose another name.");
    click(only_button(again, prompt_text::refuse));
    // Refusing sends a null name rather than an empty one, together with the id of the request now
    // shown, not the first one.
    EXPECT_EQ(host.calls("browser_pairing_answer")[1]->args, parse(R"({"id":12,"name":null})"));
}

TEST_F(PairingFixture, WithdrawnOrLockedHidesTheDialog)
{
    for (const char* event : {"browser-pairing-withdrawn", "vault-locked"}) {
        // Each round shows the dialog anew, so the second event is tested on a visible dialog as
        // well.
        host.emit("browser-pairing", parse(R"({"id":13,"database":"D"})"));
        EXPECT_FALSE(is_nothing(dialog.render()));
        host.emit(event);
        EXPECT_TRUE(is_nothing(dialog.render())) << event;
    }
    // Hiding for either event sends nothing back, since the request no longer stands.
    EXPECT_EQ(host.count("browser_pairing_answer"), 0u);
}

} // namespace
} // namespace tarnwick::ui
