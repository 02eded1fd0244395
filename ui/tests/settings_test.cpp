// The settings and the preferences window: the pure rules as case tables, then the form read off
// its tree against the recording host (loading, the number fields, the save sequence and where it
// stops, the rows that follow the open database, the SSH section, the dialogs it opens).
#include "screens/settings/settings_model.hpp"
#include "screens/modal/texts.hpp"
#include "screens/password/texts.hpp"
#include "screens/settings/settings.hpp"
#include "screens/settings/texts.hpp"
#include "support/forms.hpp"
#include "support/vtree.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using namespace testing;
namespace ST = settings_text;

// --- the pure rules ---

TEST(MemoryProblem, ByState)
{
    // memory_problem is compared with the whole text, so a reworded message fails here. The 64 in
    // it is the limit_kib of the third reply below, not a fixed part of the sentence.
    const std::string too_low_64 =
        "Memory is not locked: the system lets this app lock 64 KiB and it needs room for the whole process and more. "
        "Raise the limit (a memlock line in /etc/security/limits.d for your user, then log in again; or LimitMEMLOCK= "
        "in a systemd unit; or setcap cap_ipc_lock+ep on the program itself, which does not reach an AppImage's inner "
        "program) and save again.";
    // An unknown limit gives the same sentence with "64 KiB" (six characters) swapped for "no
    // memory". A null limit_kib and an absent one must both read this way.
    std::string too_low_unknown = too_low_64;
    too_low_unknown.replace(too_low_unknown.find("64 KiB"), 6, "no memory");
    struct Case {
        const char* reply;
        std::optional<std::string> problem;
    } cases[] = {
        {R"({"state":"off"})", std::nullopt},
        {R"({"state":"locked"})", std::nullopt},
        {R"({"state":"limit_too_low","limit_kib":64})", too_low_64},
        {R"({"state":"limit_too_low","limit_kib":null})", too_low_unknown},
        {R"({"state":"limit_too_low"})", too_low_unknown},
        {R"({"state":"failed","errno":12})", "Memory is not locked: the system refused (error 12)."},
        {R"({"state":"failed","errno":0})", "Memory is not locked: the system refused (error 0)."},
        {R"({"state":"unsupported"})", "Locking memory is not offered here."},
    };
    // A failed decode must stop here, because the next line dereferences the result. ASSERT leaves
    // the whole test, so the cases after a bad reply are not run.
    for (const auto& c : cases) {
        auto lock = decode_as<MemoryLock>(parse(c.reply));
        ASSERT_TRUE(lock) << c.reply << ": " << lock.error();
        EXPECT_EQ(memory_problem(*lock), c.problem) << c.reply;
    }
}

TEST(Decoding, TheSettingsOwnReplies)
{
    // The replies go to two different types, and the browser flag picks which one. An unknown
    // variant and an absent required member are both errors, and the error text names the
    // offending word.
    struct Case {
        const char* reply;
        std::string error; // empty when it decodes
        bool browser;      // else a memory lock
    } cases[] = {
        {R"({"enabled":true,"holder":"keepassxc"})", "", true},
        {R"({"enabled":true,"holder":"firefox"})", "unknown variant `firefox`", true},
        {R"({"holder":"ours"})", "missing field `enabled`", true},
        {R"({"state":"failed"})", "missing field `errno`", false},
        {R"({"state":"sleeping"})", "unknown variant `sleeping`", false},
    };
    // The two decoders return different outcome types, so this generic lambda reduces either one
    // to a plain string, empty on success, which lets both share one comparison.
    auto error_of = [](const auto& outcome) { return outcome ? std::string() : outcome.error(); };
    for (const auto& c : cases) {
        std::string error = c.browser ? error_of(decode_as<BrowserStatus>(parse(c.reply))) : error_of(decode_as<MemoryLock>(parse(c.reply)));
        // The branch is needed because searching for an empty string finds it in any text. A
        // substring search alone would pass a reply that should decode but gave an error.
        if (c.error.empty())
            EXPECT_EQ(error, "") << c.reply;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.reply << " gave " << error;
    }
    // The key in this reply has no "problem" member, so the reply also shows that the member is
    // optional: it decodes and stays unset.
    auto ssh = decode_as<SshStatus>(parse(R"({"socket":"/run/user/1000/tarnwick/agent.sock","keys":[{"title":"Work","line":"ssh-ed25519 AAAA","fingerprint":"SHA256:x","passphrase":false}]})"));
    ASSERT_TRUE(ssh) << ssh.error();
    EXPECT_EQ(ssh->socket, "/run/user/1000/tarnwick/agent.sock");
    ASSERT_EQ(ssh->keys.size(), 1u);
    EXPECT_EQ(ssh->keys[0].line, "ssh-ed25519 AAAA");
    EXPECT_FALSE(ssh->keys[0].problem);
}

TEST(HolderLine, ByHolder)
{
    struct Case {
        const char *holder, *line;
    } cases[] = {
        {"ours", "Firefox starts Tarnwick."},
        {"keepassxc", "Firefox starts KeePassXC. Turn its browser integration off in KeePassXC, or it takes this back."},
        {"other", "Firefox starts something else."},
        {"nothing", "Firefox has no KeePassXC-Browser host."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holder_line(c.holder), c.line) << c.holder;
}

TEST(UnlockOn, ByState)
{
    // The stored on value counts only for "unavailable", where the answer simply repeats it. In
    // the other rows it is set to the opposite of the expected answer, so code that just returned
    // the field would fail: "declined" with on=true is off, "ready" with on=false is on.
    struct Case {
        const char* state;
        bool on_field;
        bool on;
    } cases[] = {
        {"unavailable", true, true},   {"unavailable", false, false}, {"not_offered", true, false},
        {"declined", true, false},     {"ready", false, true},        {"password_due", false, true},
        {"start_of_run", false, true}, {"needs_password", false, true},
    };
    for (const auto& c : cases) {
        UnlockState s;
        s.state = c.state;
        s.on = c.on_field;
        EXPECT_EQ(unlock_on(s), c.on) << c.state << " on=" << c.on_field;
    }
}

TEST(ParseWhole, OnlyUnsignedWholeNumbers)
{
    // The whole text has to be digits, so a sign, a leading space, a fraction or an exponent gives
    // no value instead of the part that could be read. Leading zeros are allowed. Large numbers
    // are capped at 9007199254740991 (2^53 - 1): 9007199254740992 comes down by one, and the
    // 23-digit number, too big for 64 bits, gives the cap instead of wrapping round.
    struct Case {
        const char* typed;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0},
        {"300", 300},
        {"007", 7},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {" 5", std::nullopt},
        {"abc", std::nullopt},
        {"9007199254740991", 9007199254740991ull},
        {"9007199254740992", 9007199254740991ull},
        {"99999999999999999999999", 9007199254740991ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_whole(c.typed), c.value) << '"' << c.typed << '"';
}

TEST(SshExportLine, QuotesThePath)
{
    // The path stands in double quotes so that a shell keeps one with a space, such as /home/a
    // b/s, in one piece. An empty socket still gives a complete line with empty quotes.
    struct Case {
        const char *socket, *line;
    } cases[] = {
        {"/run/user/1000/tarnwick/agent.sock", "export SSH_AUTH_SOCK=\"/run/user/1000/tarnwick/agent.sock\""},
        {"/home/a b/s", "export SSH_AUTH_SOCK=\"/home/a b/s\""},
        {"", "export SSH_AUTH_SOCK=\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ssh_export_line(c.socket), c.line) << c.socket;
}

TEST(WithCurrent, TakesTheTwoHiddenMembersFromNow)
{
    // entry_sort and browser_integration come from the current settings, and the other members
    // come from the edited ones. In the first row 60 survives against 300, while "modified" and
    // true replace "title" and false. Where the current settings lack one of the two, the edited
    // value stays (second row); where only the current settings have it, it is added (third row).
    struct Case {
        const char *edited, *current, *sent;
    } cases[] = {
        {R"({"lock_after_secs":60,"entry_sort":"title","browser_integration":false})",
         R"({"lock_after_secs":300,"entry_sort":"modified","browser_integration":true})",
         R"({"lock_after_secs":60,"entry_sort":"modified","browser_integration":true})"},
        {R"({"lock_after_secs":60,"entry_sort":"title"})", R"({"lock_after_secs":300})",
         R"({"lock_after_secs":60,"entry_sort":"title"})"},
        {R"({"lock_after_secs":60})", R"({"browser_integration":false})",
         R"({"lock_after_secs":60,"browser_integration":false})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_current(parse(c.edited), parse(c.current)), parse(c.sent)) << c.edited;
}

// A draft as it stands just after loading: each value equals its loaded counterpart, so dirty() is
// false until a test moves something.
SettingsDraft loaded_draft()
{
    SettingsDraft d;
    d.edited = d.saved = parse(R"({"lock_after_secs":300,"lock_memory":false})");
    d.autostart = d.autostart_loaded = false;
    d.browser = d.browser_loaded = false;
    d.quick_unlock = d.quick_unlock_loaded = false;
    return d;
}

TEST(SettingsDraft, DirtyWhenAnyValueMoved)
{
    // dirty() compares values and does not remember that something was touched: 300 to 60 and back
    // to 300 is clean again. mark_saved() makes the present values the new point of comparison, so
    // a switch that was turned on before it no longer counts as a change.
    struct Case {
        const char* what;
        std::function<void(SettingsDraft&)> change;
        bool dirty;
    } cases[] = {
        {"nothing", [](SettingsDraft&) {}, false},
        {"a setting", [](SettingsDraft& d) { d.edited->set("lock_after_secs", Json(60)); }, true},
        {"a setting set back", [](SettingsDraft& d) {
             d.edited->set("lock_after_secs", Json(60));
             d.edited->set("lock_after_secs", Json(300));
         }, false},
        {"start at login", [](SettingsDraft& d) { d.autostart = true; }, true},
        {"the browser", [](SettingsDraft& d) { d.browser = true; }, true},
        {"quick unlock", [](SettingsDraft& d) { d.quick_unlock = true; }, true},
        {"saved after a change", [](SettingsDraft& d) {
             d.autostart = true;
             d.mark_saved();
         }, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a new draft, so a change made by one row cannot make the next one
        // dirty.
        SettingsDraft d = loaded_draft();
        c.change(d);
        EXPECT_EQ(d.dirty(), c.dirty) << c.what;
    }
}

TEST(SaveSteps, WhatOneSaveSends)
{
    const Json settings = parse(R"({"lock_after_secs":300,"lock_memory":false})");
    const Json locking = parse(R"({"lock_after_secs":300,"lock_memory":true})");
    // The settings object is sent whole under "settings", never as a list of differences, so each
    // expected config_set carries both members even when one of them or neither changed.
    auto config_set = [](const Json& s) { return SaveStep{"config_set", Json::object({{"settings", s}})}; };
    const SaveStep memory{"memory_lock_status", Json::object()};
    MemoryLock off{"off", std::nullopt, 0}, too_low{"limit_too_low", 64, 0}, locked{"locked", std::nullopt, 0};
    const std::optional<std::string> open = std::string("/d/F.kdbx"), none;
    // The rows fix both which steps are sent and their order: config_set, autostart_set,
    // browser_set, unlock_set. config_set goes out even when nothing changed. A switch adds its
    // step only if it moved and its value is known, and quick unlock also needs an open path.
    // memory_lock_status follows when locking is on and the lock is known to be off or is unknown;
    // a limit already known to be too low, or a lock already in place, adds no question. Without
    // loaded settings there are no steps at all.
    struct Case {
        const char* what;
        std::function<void(SettingsDraft&)> change;
        std::optional<MemoryLock> lock;
        std::optional<std::string> path;
        std::vector<SaveStep> steps;
    } cases[] = {
        {"nothing changed", [](SettingsDraft&) {}, off, open, {config_set(settings)}},
        {"start at login only", [](SettingsDraft& d) { d.autostart = true; }, off, open,
         {config_set(settings), {"autostart_set", parse(R"({"enabled":true})")}}},
        {"every switch", [](SettingsDraft& d) {
             d.autostart = true;
             d.browser = true;
             d.quick_unlock = true;
         }, off, open,
         {config_set(settings), {"autostart_set", parse(R"({"enabled":true})")}, {"browser_set", parse(R"({"enabled":true})")},
          {"unlock_set", parse(R"({"path":"/d/F.kdbx","on":true})")}}},
        {"quick unlock without a database", [](SettingsDraft& d) { d.quick_unlock = true; }, off, none, {config_set(settings)}},
        {"start at login unknown", [](SettingsDraft& d) { d.autostart = d.autostart_loaded = std::nullopt; }, off, open,
         {config_set(settings)}},
        {"locking on, known off", [](SettingsDraft& d) { d.edited->set("lock_memory", Json(true)); }, off, open,
         {config_set(locking), memory}},
        {"locking on, unknown", [](SettingsDraft& d) { d.edited->set("lock_memory", Json(true)); }, std::nullopt, open,
         {config_set(locking), memory}},
        {"locking on, known too low", [](SettingsDraft& d) { d.edited->set("lock_memory", Json(true)); }, too_low, open,
         {config_set(locking)}},
        {"locking on, known locked", [](SettingsDraft& d) { d.edited->set("lock_memory", Json(true)); }, locked, open,
         {config_set(locking)}},
        {"not loaded", [](SettingsDraft& d) { d.edited.reset(); }, off, open, {}},
    };
    for (const auto& c : cases) {
        SettingsDraft d = loaded_draft();
        c.change(d);
        auto steps = save_steps(d, c.lock, c.path);
        // The count has to match before the loop below, which uses the same index for both lists
        // and would run past the end of a shorter expected list.
        ASSERT_EQ(steps.size(), c.steps.size()) << c.what;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].command, c.steps[i].command) << c.what << " step " << i;
            EXPECT_EQ(steps[i].args, c.steps[i].args) << c.what << " step " << i;
        }
    }
}

// --- the form ---

std::vector<const VNode*> labelled(const VNode& root, std::string_view label)
{
    // The label's full text must match, including the leading space that the quick unlock label
    // has. The result points into root, so a tree returned by view() must be kept in a variable if
    // the pointers are used beyond the statement that made them.
    return find_all(root, [&](const VNode& n) { return n.tag == "label" && n.all_text() == label; });
}

// The input is searched for inside its label, which suits the switches. The number fields are tied
// to their labels by the "for" attribute instead, so the tests reach them through their ids.
const VNode& box(const VNode& root, std::string_view label)
{
    return only(by_tag(only(labelled(root, label), label), "input"), label);
}

// Tag and whole text must both match. Tests use the size of the result to tell that a line is
// shown once or not at all.
std::vector<const VNode*> texts(const VNode& root, std::string_view tag, std::string_view text)
{
    return find_all(root, [&](const VNode& n) { return n.tag == tag && n.all_text() == text; });
}

// The neighbouring literals join into one JSON text. Members are written without spaces, and
// with() depends on that spelling: a search for "password_check_days":14 finds nothing if a space
// is added after the colon.
constexpr std::string_view stored =
    R"({"lock_after_secs":300,"lock_on_hide":true,"clipboard_clear_secs":30,"backups_to_keep":5,)"
    R"("poll_interval_secs":60,"password_check_days":14,"browser_integration":false,"entry_sort":"title",)"
    R"("ssh_agent":false,"lock_memory":false})";

// The two databases differ on purpose: F.kdbx has a key file and G.kdbx has none. The password
// change test relies on that difference to see whether its dialog mentions the key file.
Json config_with(std::string_view settings = stored)
{
    return parse(std::string(R"({"settings":)") + std::string(settings) +
                 R"(,"database":[{"path":"/d/F.kdbx","key_file":"/k/F.key"},{"path":"/d/G.kdbx","key_file":null}],"last_export":null})");
}

// Replaces the first occurrence only. The text to replace has to be there: if it is not, find
// gives npos and replace throws std::out_of_range, so a stale pattern ends the test instead of
// leaving the settings unchanged.
std::string with(std::string_view settings, std::string_view from, std::string_view to)
{
    std::string s(settings);
    s.replace(s.find(from), from.size(), to);
    return s;
}

// The host is declared before the modal that is given it, so it is destroyed after the modal. Keep
// that order when adding members.
struct SettingsFormFixture : ::testing::Test {
    FakeHost host;
    int closed = 0;
    std::unique_ptr<SettingsModal> settings;

    // Builds a new modal and opens it, which sends the loading requests but answers none of them.
    // A test can therefore look at the form half loaded, or call load() to answer them. Calling
    // open() again replaces the modal that was there.
    void open(std::optional<std::string> path = std::nullopt, bool start_import = false)
    {
        SettingsProps p;
        p.quick_unlock_name = "your login password";
        p.os = "linux";
        p.open_path = std::move(path);
        p.made_databases_dir = "/home/u/databases";
        // Closing is only counted and the modal stays alive, so a test can go on reading its draft
        // and its tree after a save or an Escape has closed it.
        p.on_close = [this] { ++closed; };
        p.start_import = start_import;
        settings = std::make_unique<SettingsModal>(host, std::move(p));
        settings->open();
    }
    // Answers every loading request with a plain configuration.
    void load(std::string_view settings_json = stored, std::string_view memory = R"({"state":"off"})")
    {
        // Each reply needs a request that is waiting, so load() belongs after open() and runs once
        // for each opening.
        host.reply("config_get", config_with(settings_json));
        host.reply("autostart_get", Json(false));
        host.reply("browser_status", parse(R"({"enabled":false,"holder":"nothing"})"));
        // A null plan means there is nothing to import from the daemon, so the form has no button
        // for it.
        host.reply("import_daemon_plan", Json());
        host.reply("memory_lock_status", parse(memory));
        host.reply("ssh_status", parse(R"({"socket":"/run/user/1000/tarnwick/agent.sock","keys":[]})"));
        // unlock_state is asked for only when a path is open, so after open() without one there is
        // no request to answer.
        if (host.has_pending("unlock_state"))
            host.reply("unlock_state", parse(R"({"state":"not_offered"})"));
    }
    // Renders the present state into a new tree. An older tree does not follow later changes,
    // which is why tests call view() again after each action and keep one result only while they
    // read several nodes from it.
    VNode view() { return body_of(settings->render()); }
    // The commands sent after loading, in order.
    std::vector<std::string> sent_since(std::size_t from)
    {
        // The caller notes the size of invocations just before the action and passes it as from.
        // Requests that were already answered are included, so the result is the full sequence in
        // the order sent.
        std::vector<std::string> out;
        for (std::size_t i = from; i < host.invocations.size(); ++i)
            out.push_back(host.invocations[i]->command);
        return out;
    }
};

TEST_F(SettingsFormFixture, LoadingThenTheFormInOrder)
{
    open();
    EXPECT_EQ(only(by_class(view(), "muted")).all_text(), ST::loading);
    EXPECT_TRUE(by_tag(view(), "form").empty());
    load();
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h2")).all_text(), ST::title);
    std::vector<std::string> labels;
    for (auto* l : by_tag(v, "label"))
        labels.push_back(l->all_text());
    // No database is open here, so the list has no quick unlock label between the others. The
    // comparison is exact: a new row in the form needs its place in this list too.
    const std::vector<std::string> expected = {
        std::string(ST::lock_after), std::string(ST::lock_on_hide), std::string(ST::clipboard), std::string(ST::check_days),
        std::string(ST::data_location), std::string(ST::backups), std::string(ST::poll), std::string(ST::autostart),
        std::string(ST::browser), std::string(ST::ssh_agent), std::string(ST::lock_memory)};
    EXPECT_EQ(labels, expected);
    // Each number field must have exactly one label that names its id; without it a click on the
    // label text would not reach the field.
    for (auto id : {SettingsModal::lock_id, SettingsModal::clip_id, SettingsModal::backups_id, SettingsModal::poll_id}) {
        const VNode& input = element(v, id);
        EXPECT_EQ(attr(input, "type"), "number") << id;
        EXPECT_EQ(attr(input, "min"), "0") << id;
        EXPECT_EQ(find_all(v, [&](const VNode& n) { return n.tag == "label" && attr(n, "for") == id; }).size(), 1u) << id;
    }
    EXPECT_EQ(attr(element(v, SettingsModal::lock_id), "value"), "300");
    EXPECT_EQ(attr(element(v, SettingsModal::backups_id), "value"), "5");
    EXPECT_EQ(attr(box(v, ST::lock_on_hide), "checked"), "true");
    EXPECT_EQ(only(by_tag(v, "code")).all_text(), "/home/u/databases");
    EXPECT_EQ(texts(v, "p", "Firefox has no KeePassXC-Browser host.").size(), 1u);
    const VNode& advanced = only(by_class(v, "advanced"));
    EXPECT_EQ(advanced.tag, "details");
    EXPECT_FALSE(has_attr(advanced, "open"));
    std::vector<std::string> actions;
    // The empty span is an element of its own in the row. Buttons on its left, such as the daemon
    // import in a later test, come before it; Cancel and Save come after.
    for (auto& c : only(by_class(v, "actions")).children)
        actions.push_back(c.tag + ":" + c.all_text());
    EXPECT_EQ(actions, (std::vector<std::string>{"span:", "button:Cancel", "button:Save"}));
    EXPECT_EQ(attr(only_button(v, ST::save), "type"), "submit");
    // Filling in the loaded values must not count as a change, or closing an untouched form would
    // ask about unsaved changes.
    EXPECT_FALSE(settings->draft().dirty());
}

TEST_F(SettingsFormFixture, AFailedLoadShowsOnlyTheError)
{
    open();
    // Only config_get is answered here. Its failure alone is enough to end the loading text and to
    // keep the form away, whatever the other requests bring later.
    host.reject("config_get", Json("config file: expected a table"));
    VNode v = view();
    EXPECT_EQ(first_alert(v), "config file: expected a table");
    EXPECT_TRUE(by_tag(v, "form").empty());
    EXPECT_TRUE(texts(v, "p", ST::loading).empty());
}

TEST_F(SettingsFormFixture, OtherFailedLoadsShowTheirTextOrLeaveTheirPartEmpty)
{
    open();
    host.reply("config_get", config_with());
    host.reject("autostart_get", Json("could not read the autostart file"));
    host.reject("browser_status", Json("HOME is not set"));
    host.reject("import_daemon_plan", Json("broken"));
    host.reject("memory_lock_status", Json("broken"));
    host.reject("ssh_status", Json("broken"));
    VNode v = view();
    // The first alert has the browser failure's text, although the autostart failure came before
    // it, and the three failures after it do not take its place.
    EXPECT_EQ(first_alert(v), "HOME is not set");
    // A switch whose state could not be read is disabled, so the user cannot set a value that has
    // nothing to be compared with.
    EXPECT_TRUE(has_attr(box(v, ST::autostart), "disabled"));
    EXPECT_TRUE(has_attr(box(v, ST::browser), "disabled"));
    EXPECT_TRUE(texts(v, "p", "Firefox has no KeePassXC-Browser host.").empty());
    EXPECT_TRUE(buttons(v, ST::import_daemon).empty());
}

TEST_F(SettingsFormFixture, NumberFieldsKeepTheSettingForTextThatIsNoWholeNumber)
{
    open();
    load();
    // The rows run in order on one form, so each expected setting depends on the row before: 60 is
    // taken, the four texts that are no whole number leave it at 60, then 0 and 120 replace it.
    // Reordering the rows changes the expected numbers.
    struct Case {
        const char* typed;
        std::uint64_t setting;
    } cases[] = {{"60", 60}, {"-1", 60}, {"1.5", 60}, {"", 60}, {"abc", 60}, {"0", 0}, {"120", 120}};
    for (const auto& c : cases) {
        type_into(element(view(), SettingsModal::lock_id), c.typed);
        EXPECT_EQ(setting_number(*settings->draft().edited, "lock_after_secs"), c.setting) << c.typed;
        // The text and the setting are kept apart. If the field were drawn from the setting, an
        // emptied field would jump back to 60 while the user is still typing.
        EXPECT_EQ(attr(element(view(), SettingsModal::lock_id), "value"), c.typed) << "the field shows what was typed";
    }
}

TEST_F(SettingsFormFixture, AStoredCheckIntervalOutsideTheListSelectsNothingAndGoesBackAsItWas)
{
    open();
    // 21 days is a valid stored value that the list does not offer. Falling back to one of the
    // options would change the setting on the next save without the user having touched it.
    load(with(stored, R"("password_check_days":14)", R"("password_check_days":21)"));
    VNode v = view();
    const VNode& select = element(v, SettingsModal::check_id);
    std::vector<std::string> options;
    for (auto& o : select.children) {
        options.push_back(attr(o, "value") + "=" + o.all_text());
        EXPECT_FALSE(has_attr(o, "selected")) << o.all_text();
    }
    EXPECT_EQ(options, (std::vector<std::string>{"7=a week", "14=two weeks", "30=thirty days", "0=never"}));
    submit_first_form(v);
    // A save reads the configuration again before it writes, so config_get has to be answered a
    // second time before config_set is pending.
    host.reply("config_get", config_with(with(stored, R"("password_check_days":14)", R"("password_check_days":21)")));
    EXPECT_EQ(*host.pending("config_set").args.find("settings")->find("password_check_days"), Json(21));
    // Choosing an option sets it.
    host.reply("config_set", Json());
    type_into(element(view(), SettingsModal::check_id), "0", "change");
    EXPECT_EQ(setting_number(*settings->draft().edited, "password_check_days"), 0u);
    VNode after = view();
    // The fourth option is "0=never". Zero is a real choice here and has to be told apart from the
    // earlier state, where no option was selected.
    EXPECT_TRUE(has_attr(element(after, SettingsModal::check_id).children.at(3), "selected"));
    EXPECT_EQ(attr(element(after, SettingsModal::check_id), "value"), "0");
}

TEST_F(SettingsFormFixture, ChangingOnlyStartAtLoginSendsTheUnchangedSettingsThenAutostart)
{
    open("/d/F.kdbx");
    load();
    tick(box(view(), ST::autostart), true);
    EXPECT_TRUE(settings->draft().dirty());
    // Taken after the tick and before the submit, so that the requests made while loading stay out
    // of the sequence checked below.
    const std::size_t from = host.invocations.size();
    submit_first_form(view());
    EXPECT_TRUE(settings->saving());
    EXPECT_TRUE(has_attr(only_button(view(), ST::save), "disabled"));
    submit_first_form(view());  // ignored while saving
    host.reply("config_get", config_with());
    // The settings object goes out complete and equal to the stored one, although only the
    // autostart switch moved.
    EXPECT_EQ(host.pending("config_set").args, Json::object({{"settings", parse(stored)}}));
    host.reply("config_set", config_with());
    EXPECT_EQ(host.pending("autostart_set").args, parse(R"({"enabled":true})"));
    host.reply("autostart_set", Json());
    // One config_get in the list also proves that the second submit was ignored; a second save
    // would have added another one.
    EXPECT_EQ(sent_since(from), (std::vector<std::string>{"config_get", "config_set", "autostart_set"}));
    // The form closes only after the reply to the last step, and by then the draft counts as
    // saved.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(settings->draft().dirty());
}

TEST_F(SettingsFormFixture, TheSaveStopsAtItsFirstFailureAndKeepsWhatWasSaved)
{
    open("/d/F.kdbx");
    load();
    VNode v = view();
    tick(box(v, ST::autostart), true);
    tick(box(view(), ST::browser), true);
    // This label begins with a space, and box() compares the full text, so the space has to be
    // written here as well.
    tick(box(view(), " Unlock F.kdbx with your login password"), true);
    const std::size_t from = host.invocations.size();
    submit_first_form(view());
    host.reply("config_get", config_with());
    host.reply("config_set", config_with());
    host.reply("autostart_set", Json());
    EXPECT_EQ(host.pending("browser_set").args, parse(R"({"enabled":true})"));
    host.reject("browser_set", Json("could not point Firefox at the app: permission denied"));
    // The list ends at browser_set: unlock_set was due next and is held back once a step has
    // failed.
    EXPECT_EQ(sent_since(from), (std::vector<std::string>{"config_get", "config_set", "autostart_set", "browser_set"}));
    EXPECT_EQ(first_alert(view()), "could not point Firefox at the app: permission denied");
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(settings->saving());
    // The draft is not marked saved step by step. Autostart had already gone through, yet it still
    // counts as changed, which is why the second save below sends it again.
    EXPECT_TRUE(settings->draft().dirty());
    EXPECT_FALSE(has_attr(only_button(view(), ST::save), "disabled"));
    // Saving again sends every changed value again, and closes once all are through.
    submit_first_form(view());
    // Starting a new save clears the old message at once, before any reply has come.
    EXPECT_EQ(first_alert(view()), "");
    host.reply("config_get", config_with());
    host.reply("config_set", config_with());
    host.reply("autostart_set", Json());
    host.reply("browser_set", parse(R"({"enabled":true,"holder":"ours"})"));
    // Quick unlock is reached only in this second round. Its arguments carry the path of the open
    // database together with the new value.
    EXPECT_EQ(host.pending("unlock_set").args, parse(R"({"path":"/d/F.kdbx","on":true})"));
    host.reply("unlock_set", Json());
    EXPECT_EQ(closed, 1);
}

TEST_F(SettingsFormFixture, AFailedFirstStepSendsNothingElse)
{
    open();
    load();
    tick(box(view(), ST::autostart), true);
    // The two rounds use the same form: the first fails while reading the configuration, the
    // second while writing it. The second round also shows that a failed save leaves the form
    // ready for another one.
    for (const char* failing : {"config_get", "config_set"}) {
        const std::size_t from = host.invocations.size();
        submit_first_form(view());
        if (std::string_view(failing) == "config_set")
            host.reply("config_get", config_with());
        host.reject(failing, Json("config file: disk full"));
        EXPECT_EQ(sent_since(from).back(), failing);
        // The count covers the whole test, so the changed switch must not have been sent in either
        // round.
        EXPECT_EQ(host.count("autostart_set"), 0u) << failing;
        EXPECT_EQ(first_alert(view()), "config file: disk full");
    }
    EXPECT_EQ(closed, 0);
}

TEST_F(SettingsFormFixture, TheSaveTakesTheSortOrderAndBrowserFlagAsTheyAreNow)
{
    open();
    load();
    type_into(element(view(), SettingsModal::lock_id), "60");
    submit_first_form(view());
    // The main window changed the sort order, and the browser switch was turned on, meanwhile.
    std::string now = with(with(stored, R"("entry_sort":"title")", R"("entry_sort":"modified")"),
                           R"("browser_integration":false)", R"("browser_integration":true)");
    // This reply differs from the one the form was loaded with. The two members the form does not
    // edit must come from here, while the 60 typed before has to survive the 300 in it; sending
    // the loaded copy would undo the changes made elsewhere.
    host.reply("config_get", config_with(now));
    const Json& sent = *host.pending("config_set").args.find("settings");
    EXPECT_EQ(*sent.find("entry_sort"), Json("modified"));
    EXPECT_EQ(*sent.find("browser_integration"), Json(true));
    EXPECT_EQ(*sent.find("lock_after_secs"), Json(60));
}

TEST_F(SettingsFormFixture, SwitchingMemoryLockingOnWithTooLowALimitSavesAndStaysOpen)
{
    open();
    load();
    FakeEvent on("change");
    on.with_checked(true);
    fire(box(view(), ST::lock_memory), on);
    // The second round shows that saving again asks for the memory state again. If the too low
    // answer were remembered as the known state, save_steps would leave the question out and the
    // form would close with the limit still too low.
    for (int round = 0; round < 2; ++round) {
        submit_first_form(view());
        host.reply("config_get", config_with());
        host.reply("config_set", config_with());
        host.reply("memory_lock_status", parse(R"({"state":"limit_too_low","limit_kib":8192})"));
        std::string error = first_alert(view());
        EXPECT_NE(error.find("lock 8192 KiB and"), std::string::npos) << error;
        EXPECT_TRUE(error.ends_with("and save again.")) << error;
        EXPECT_EQ(closed, 0);
    }
    // One request from loading plus one for each of the two saves makes three.
    EXPECT_EQ(host.count("memory_lock_status"), 3u) << "loading, then each save";
    EXPECT_EQ(host.count("config_set"), 2u);
    // The state read when the form opened was "off", so the advanced part shows no problem.
    EXPECT_EQ(by_class(only(by_class(view(), "advanced")), "muted").size(), 1u);
}

TEST_F(SettingsFormFixture, AKnownMemoryProblemShowsUnderTheSwitchWhileItIsOn)
{
    open();
    load(with(stored, R"("lock_memory":false)", R"("lock_memory":true)"), R"({"state":"failed","errno":12})");
    // Renders anew on each call and looks only inside the advanced part, so an alert elsewhere in
    // the form cannot be counted by mistake.
    auto problems = [&] {
        return texts(only(by_class(view(), "advanced")), "p", "Memory is not locked: the system refused (error 12).").size();
    };
    EXPECT_EQ(problems(), 1u);
    // No save happens in between: the line follows the switch in the form, not the stored setting.
    tick(box(view(), ST::lock_memory), false);
    EXPECT_EQ(problems(), 0u);
}

TEST_F(SettingsFormFixture, WithoutAnOpenDatabaseTheDatabaseRowsAreAbsentUntilOneOpens)
{
    open();
    load();
    EXPECT_EQ(host.count("unlock_state"), 0u);
    EXPECT_TRUE(buttons(view(), ST::change_password).empty());
    EXPECT_TRUE(buttons(view(), ST::import_attachments).empty());
    EXPECT_TRUE(labelled(view(), ST::password).empty());
    // The path can change while the form is open. The two buttons appear at once, but the quick
    // unlock row waits for the reply about its state.
    settings->set_open_path("/d/F.kdbx");
    EXPECT_EQ(host.pending("unlock_state").args, parse(R"({"path":"/d/F.kdbx"})"));
    EXPECT_EQ(buttons(view(), ST::change_password).size(), 1u);
    EXPECT_EQ(buttons(view(), ST::import_attachments).size(), 1u);
    EXPECT_TRUE(labelled(view(), " Unlock F.kdbx with your login password").empty()) << "not before its state is known";
    // "unavailable" keeps the stored on value, so the box is ticked, but it is disabled because it
    // cannot be changed now. The reason from the reply is shown as its own line.
    host.reply("unlock_state", parse(R"({"state":"unavailable","reason":"the keyring is locked","on":true})"));
    VNode v = view();
    const VNode& quick = box(v, " Unlock F.kdbx with your login password");
    EXPECT_EQ(attr(quick, "checked"), "true");
    EXPECT_TRUE(has_attr(quick, "disabled"));
    EXPECT_EQ(texts(v, "p", "the keyring is locked").size(), 1u);
    // The same path again asks nothing; another one asks again and a late answer for the old is dropped.
    settings->set_open_path("/d/F.kdbx");
    EXPECT_EQ(host.count("unlock_state"), 1u);
    // Opening G.kdbx sends a request, and closing the database straight afterwards makes its
    // answer out of date. The "ready" reply below arrives while no path is open and must leave
    // nothing behind.
    settings->set_open_path("/d/G.kdbx");
    settings->set_open_path(std::nullopt);
    host.reply("unlock_state", parse(R"({"state":"ready"})"));
    EXPECT_TRUE(buttons(view(), ST::change_password).empty());
    // The path is the same as in the dropped request, so a kept answer would show its row here at
    // once. The row must wait for the new request instead.
    settings->set_open_path("/d/G.kdbx");
    EXPECT_TRUE(labelled(view(), " Unlock G.kdbx with your login password").empty()) << "the late answer was dropped";
    host.reply("unlock_state", parse(R"({"state":"ready"})"));
    EXPECT_EQ(attr(box(view(), " Unlock G.kdbx with your login password"), "checked"), "true");
}

TEST_F(SettingsFormFixture, AFailedUnlockStateShowsItsText)
{
    open("/d/F.kdbx");
    load();
    EXPECT_EQ(host.count("unlock_state"), 1u);
    // load() has answered the request for F.kdbx, so the only one waiting now is for G.kdbx, and
    // the rejection below belongs to it.
    settings->set_open_path("/d/G.kdbx");
    host.reject("unlock_state", Json("HOME is not set"));
    EXPECT_EQ(first_alert(view()), "HOME is not set");
}

TEST_F(SettingsFormFixture, TheSshSectionShowsOnlyWhileTheAgentIsOn)
{
    open();
    // Only two of the loading requests are answered. The form appears once the configuration is
    // there and does not wait for the others.
    host.reply("config_get", config_with());
    // The second key has a problem and neither a line nor a fingerprint. It is still listed, with
    // the problem as its text, but has no button because there is no public line to copy.
    host.reply("ssh_status", parse(R"({"socket":"/run/user/1000/tarnwick/agent.sock","keys":[
        {"title":"Work","line":"ssh-ed25519 AAAA work","fingerprint":"SHA256:abc","passphrase":false},
        {"title":"Old","problem":"this key is encrypted with a cipher the agent cannot read","passphrase":true}]})"));
    EXPECT_TRUE(by_class(view(), "ssh").empty()) << "the agent is off in the form";
    // The section appears as soon as the switch is ticked, without a save, and uses the reply that
    // came while the agent was still off in the form.
    tick(box(view(), ST::ssh_agent), true);
    VNode v = view();
    const VNode& section = only(by_class(v, "ssh"));
    EXPECT_EQ(section.tag, "details");
    EXPECT_EQ(only(by_tag(section, "summary")).all_text(), ST::ssh_summary);
    EXPECT_EQ(only(by_tag(only(by_class(section, "row")), "code")).all_text(),
              "export SSH_AUTH_SOCK=\"/run/user/1000/tarnwick/agent.sock\"");
    auto items = by_tag(only(by_class(section, "ssh-keys")), "li");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(only(by_class(*items[0], "title")).all_text(), "Work");
    EXPECT_EQ(only(by_tag(*items[0], "code")).all_text(), "SHA256:abc");
    EXPECT_EQ(attr(only_button(*items[0], ST::copy_public), "title"), ST::copy_public_title);
    EXPECT_TRUE(buttons(*items[1], ST::copy_public).empty());
    EXPECT_EQ(only(by_class(*items[1], "error")).all_text(), "this key is encrypted with a cipher the agent cannot read");
    EXPECT_TRUE(texts(section, "p", ST::ssh_no_keys).empty());

    // The button copies the whole export line, ready for a shell, and not just the socket path.
    click(only_button(section, ST::copy));
    EXPECT_EQ(host.pending("copy_text").args, parse(R"({"text":"export SSH_AUTH_SOCK=\"/run/user/1000/tarnwick/agent.sock\""})"));
    host.reply("copy_text", Json());
    EXPECT_EQ(only(by_class(view(), "notice")).all_text(), ST::copied);
    EXPECT_EQ(attr(only(by_class(view(), "notice")), "role"), "status");
    // The notice lasts 1500 units of the host's clock: it is still there after 1499 and gone one
    // later.
    host.advance(1499);
    EXPECT_EQ(by_class(view(), "notice").size(), 1u);
    host.advance(1);
    EXPECT_TRUE(by_class(view(), "notice").empty());
    click(only_button(*by_tag(only(by_class(view(), "ssh-keys")), "li")[0], ST::copy_public));
    // What is copied is the key's complete public line, including the trailing word, and not the
    // fingerprint shown beside it.
    EXPECT_EQ(host.pending("copy_text").args, parse(R"({"text":"ssh-ed25519 AAAA work"})"));
    host.reject("copy_text", Json("the clipboard is not available"));
    EXPECT_EQ(first_alert(view()), "the clipboard is not available");
}

TEST_F(SettingsFormFixture, AnEmptyKeyListSaysSo)
{
    open();
    // load() replies with an empty key list, so with the agent stored as on the section is there
    // from the start and says that it has no keys.
    load(with(stored, R"("ssh_agent":false)", R"("ssh_agent":true)"));
    EXPECT_EQ(texts(only(by_class(view(), "ssh")), "p", ST::ssh_no_keys).size(), 1u);
}

TEST_F(SettingsFormFixture, TheBrowserLineFollowsTheHolder)
{
    open();
    host.reply("config_get", config_with());
    // The box follows "enabled" and the line follows "holder". Here they disagree on purpose: the
    // integration is on while Firefox starts KeePassXC, and both facts must be visible.
    host.reply("browser_status", parse(R"({"enabled":true,"holder":"keepassxc"})"));
    VNode v = view();
    EXPECT_EQ(attr(box(v, ST::browser), "checked"), "true");
    EXPECT_FALSE(has_attr(box(v, ST::browser), "disabled"));
    EXPECT_EQ(texts(v, "p", holder_line("keepassxc")).size(), 1u);
}

TEST_F(SettingsFormFixture, ThePasswordChangeOpensWithTheKeyFileFlagAndCloses)
{
    // In config_with F.kdbx has a key file and G.kdbx has null, so only the first round expects
    // the line about the key file. The flag is found by the open path in the configuration's list.
    for (auto [path, key_file] : {std::pair{"/d/F.kdbx", true}, std::pair{"/d/G.kdbx", false}}) {
        closed = 0;
        open(path);
        load();
        click(only_button(view(), ST::change_password));
        VNode v = view();
        // The settings come first and the dialog stacked on top comes second, so index 1 is the
        // password change.
        auto dialogs = by_role(v, "dialog");
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(attr(*dialogs[1], "aria-label"), password_text::change_title);
        EXPECT_EQ(texts(*dialogs[1], "p", password_text::key_file_stays).size(), key_file ? 1u : 0u) << path;
        // The host's values stand for what is typed into the password fields. Cancelling has to
        // empty the field itself, so that the old password does not stay behind in it.
        host.values["pw-old"] = "old";
        click(only_button(*dialogs[1], password_text::cancel));
        EXPECT_EQ(host.values["pw-old"], "");
        EXPECT_EQ(closed, 0) << "the settings stay";
        // The frames have to run before the tree and the focus are checked. The focus must return
        // to the settings' backdrop, because that is where the form listens for Escape and Enter.
        host.run_frames();
        EXPECT_EQ(by_role(view(), "dialog").size(), 1u);
        EXPECT_EQ(host.focused, attr(only(by_class(view(), "backdrop")), "id")) << "the settings have the keys again";
    }
}

TEST_F(SettingsFormFixture, ThePasswordChangeSendsTheOpenPath)
{
    open("/d/F.kdbx");
    load();
    click(only_button(view(), ST::change_password));
    host.values["pw-old"] = "old";
    host.values["pw-new"] = "new";
    host.values["pw-again"] = "new";
    VNode v = view();
    FakeEvent e("submit");
    // Both dialogs contain a form, so the submit goes to the one inside the second dialog;
    // submitting the first form in the tree would save the settings instead.
    fire(*by_tag(*by_role(v, "dialog")[1], "form").at(0), e);
    EXPECT_EQ(host.pending("change_password").args, parse(R"({"path":"/d/F.kdbx","old":"old","new":"new"})"));
}

TEST_F(SettingsFormFixture, TheAttachmentImportStartsAtOnceWhenAskedAndOnEveryRequest)
{
    open("/d/F.kdbx", true);
    // The file dialog is requested on opening, before the configuration has been loaded.
    EXPECT_EQ(host.count("import_files_pick"), 1u);
    load();
    // A null reply means the user picked nothing. It is not an error and must leave no alert.
    host.reply("import_files_pick", Json()); // cancelled: nothing changes
    EXPECT_EQ(first_alert(view()), "");
    settings->start_import();
    host.reject("import_files_pick", Json("open a database first"));
    EXPECT_EQ(first_alert(view()), "open a database first");
    click(only_button(view(), ST::import_attachments));
    // One request on opening, one from start_import() and one from the button make three.
    EXPECT_EQ(host.count("import_files_pick"), 3u);
}

TEST_F(SettingsFormFixture, ADaemonPlanOffersItsImport)
{
    open();
    host.reply("config_get", config_with());
    host.reply("import_daemon_plan", parse(R"({"databases":[{"name":"a","local_path":"/a.kdbx","remote_url":"https://x/a.kdbx","username":"u","key_file":null}],"existing":[],"unit_present":true})"));
    VNode v = view();
    std::vector<std::string> actions;
    for (auto& c : only(by_class(v, "actions")).children)
        actions.push_back(c.all_text());
    // With a plan that has a database to import, its button stands first, left of the empty span,
    // and Cancel and Save keep their places.
    EXPECT_EQ(actions, (std::vector<std::string>{std::string(ST::import_daemon), "", "Cancel", "Save"}));
}

TEST_F(SettingsFormFixture, EscapeClosesACleanFormAndAsksForADirtyOne)
{
    open();
    load();
    // Sends a key press to the backdrop as if it came from an element with the given tag. The
    // result tells whether the form took the key for itself by preventing the default action.
    auto key = [&](const char* k, const char* tag = "DIV") {
        FakeEvent e("keydown");
        e.with_key(k).with_tag(tag);
        fire(only(by_class(view(), "backdrop")), e);
        return e.default_prevented;
    };
    key("Escape");
    EXPECT_EQ(closed, 1);
    // The fixture keeps the modal after the first Escape has closed it, so the same form can be
    // made dirty here and asked again.
    type_into(element(view(), SettingsModal::poll_id), "90");
    // With an unsaved change, Escape shows the question instead of closing, so the count stays at
    // 1.
    key("Escape");
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(texts(view(), "p", modal_text::unsaved).size(), 1u);
    key("Escape"); // back to the form
    EXPECT_TRUE(texts(view(), "p", modal_text::unsaved).empty());
    // Enter on a control is the control's (the form's own submit saves from inputs); elsewhere it saves.
    EXPECT_FALSE(key("Enter", "BUTTON"));
    // The one config_get is from loading. A save begins with another, so this count tells whether
    // Enter has started a save.
    EXPECT_EQ(host.count("config_get"), 1u);
    EXPECT_TRUE(key("Enter"));
    EXPECT_EQ(host.count("config_get"), 2u);
}

TEST_F(SettingsFormFixture, TheImportDialogsStackOverTheSettingsAndCloseAgain)
{
    open("/d/F.kdbx");
    host.reply("config_get", config_with());
    host.reply("import_daemon_plan", parse(R"({"databases":[{"name":"a","local_path":"/a.kdbx","remote_url":"https://x/a.kdbx","username":"u","key_file":null}],"existing":[],"unit_present":false})"));
    // The labels are copied out in stacking order. The tree is held in v because by_role returns
    // pointers into it.
    auto dialogs = [&] {
        std::vector<std::string> out;
        VNode v = view();
        for (auto* d : by_role(v, "dialog"))
            out.push_back(attr(*d, "aria-label"));
        return out;
    };
    click(only_button(view(), ST::import_daemon));
    EXPECT_EQ(dialogs(), (std::vector<std::string>{"Settings", "Import from the daemon"}));
    click(only_button(*by_role(view(), "dialog").at(1), "Cancel"));
    host.run_frames();
    EXPECT_EQ(dialogs(), (std::vector<std::string>{"Settings"}));
    // Imported: the dialog goes, and so does the plan.
    click(only_button(view(), ST::import_daemon));
    click(only_button(*by_role(view(), "dialog").at(1), "Import"));
    // A successful import clears the plan as well as the dialog, so the button cannot offer the
    // same import again. Cancelling, tried above, keeps the plan and its button.
    host.reply("import_daemon_apply", parse(R"({"imported":["/a.kdbx"],"unit_error":null})"));
    host.run_frames();
    EXPECT_EQ(dialogs(), (std::vector<std::string>{"Settings"}));
    EXPECT_TRUE(buttons(view(), ST::import_daemon).empty());

    click(only_button(view(), ST::import_attachments));
    host.reply("import_files_pick", parse(R"({"group_title":"1Password import","attach":[],"new_entries":[],"skipped":[],"held":[],"refused":[],"total_bytes":0})"));
    EXPECT_EQ(dialogs(), (std::vector<std::string>{"Settings", "Import attachments from 1Password"}));
    click(only_button(view(), ST::import_attachments));
    // This reply parses as JSON but lacks a required member. It is reported in the settings under
    // the name of the command, so the message tells which reply was wrong.
    host.reply("import_files_pick", parse(R"({"group_title":"x"})"));
    EXPECT_EQ(first_alert(view()), "import_files_pick: missing field `attach`");
}

// --- the preferences window ---

struct PreferencesFixture : ::testing::Test {
    // Declared before the window that is given it, so that the host outlives the window, as in the
    // settings fixture.
    FakeHost host;
    std::unique_ptr<PreferencesWindow> window;
    void mount(bool start_import = false)
    {
        window = std::make_unique<PreferencesWindow>(host, start_import);
        window->mount();
    }
    VNode view() { return body_of(window->render()); }
    // Answers the request that the window waits for before it shows the settings. Tests choose
    // when to call it, because the order against the other replies matters.
    void info()
    {
        host.reply("app_info", parse(R"({"name":"Tarnwick","version":"1","kdbxmill_version":"1","build_id":"b","os":"linux",
            "quick_unlock_name":"your login password","made_databases_dir":null})"));
    }
};

TEST_F(PreferencesFixture, ShowsNothingUntilTheAppInfoAnswers)
{
    mount();
    EXPECT_EQ(host.count("vault_status"), 1u);
    EXPECT_TRUE(view().children.empty());
    // The status answers first here. The path has to be kept until the settings exist and then be
    // handed to them, which the immediate unlock_state request for F.kdbx proves.
    host.reply("vault_status", parse(R"({"open":true,"path":"/d/F.kdbx"})"));
    EXPECT_TRUE(view().children.empty());
    info();
    EXPECT_EQ(host.count("config_get"), 1u);
    EXPECT_EQ(host.pending("unlock_state").args, parse(R"({"path":"/d/F.kdbx"})"));
    EXPECT_EQ(attr(only(by_role(view(), "dialog")), "aria-label"), ST::title);
}

TEST_F(PreferencesFixture, TheOpenPathFollowsLockingAndFocus)
{
    mount();
    // The opposite order to the test above: the settings are already shown when the status
    // arrives, so a later path has to be passed on to a form that is open.
    info();
    host.reply("vault_status", parse(R"({"open":false,"path":null})"));
    host.reply("config_get", config_with());
    EXPECT_TRUE(buttons(view(), ST::change_password).empty());
    window->focused();
    host.reply("vault_status", parse(R"({"open":true,"path":"/d/F.kdbx"})"));
    EXPECT_EQ(window->open_path(), "/d/F.kdbx");
    EXPECT_EQ(buttons(view(), ST::change_password).size(), 1u);
    // The event makes the window read the status again. The reply leaves "path" out, which counts
    // as no open database, just like the null above.
    host.emit("vault-locked");
    host.reply("vault_status", parse(R"({"open":false})"));
    EXPECT_FALSE(window->open_path());
    EXPECT_TRUE(buttons(view(), ST::change_password).empty());
    // A failed reading leaves the path; an older reading answered late is dropped.
    window->focused();
    host.reject("vault_status", Json("busy"));
    window->focused();
    window->focused();
    auto calls = host.calls("vault_status");
    // The newer reading is answered first and says closed. The older one then says F.kdbx is open;
    // accepting it would bring back a path that is already out of date.
    host.settle(*calls[calls.size() - 1], Settled{true, parse(R"({"open":false})"), std::nullopt});
    host.settle(*calls[calls.size() - 2], Settled{true, parse(R"({"open":true,"path":"/d/F.kdbx"})"), std::nullopt});
    EXPECT_FALSE(window->open_path());
}

TEST_F(PreferencesFixture, ClosingTheSettingsClosesTheWindow)
{
    mount();
    info();
    host.reply("config_get", config_with());
    // The window has no close step of its own here: Cancel closes the settings, and their closing
    // callback turns into a request to the host to close the window.
    click(only_button(view(), ST::cancel));
    EXPECT_EQ(host.pending("window_request").args, parse(R"({"request":{"do":"close"}})"));
}

TEST_F(PreferencesFixture, EveryImportRequestOpensTheFileDialog)
{
    mount(true);
    EXPECT_EQ(host.count("import_files_pick"), 0u) << "the settings start it once they are shown";
    info();
    EXPECT_EQ(host.count("import_files_pick"), 1u);
    // Neither request waits for the one before: three are unanswered at the end, one from the
    // start flag and one for each event.
    host.emit("preferences-import");
    host.emit("preferences-import");
    EXPECT_EQ(host.count("import_files_pick"), 3u);
}

TEST_F(PreferencesFixture, AnImportRequestBeforeTheSettingsAreShownIsKept)
{
    mount(false);
    // The settings do not exist yet, so the request is remembered and carried out once the app
    // info arrives. Dropping it would lose what the user asked for while the window was still
    // loading.
    host.emit("preferences-import");
    EXPECT_EQ(host.count("import_files_pick"), 0u);
    info();
    EXPECT_EQ(host.count("import_files_pick"), 1u);
}

} // namespace
} // namespace tarnwick::ui
