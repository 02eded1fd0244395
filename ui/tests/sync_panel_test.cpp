// The page's side of sync: the indicator's words, the age of the last sync, the sync panel and
// the download modal.
#include "logic/sync_words.hpp"
#include "screens/app/app.hpp"
#include "screens/app/texts.hpp"
#include "screens/open/open_screen.hpp"
#include "screens/open/texts.hpp"
#include "screens/sync/sync_panel.hpp"
#include "screens/sync/texts.hpp"
#include "support/forms.hpp"
#include "support/vtree.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using namespace testing;
namespace DLT = download_text;

// An empty text stands for no status at all, which is how these tests say that sync is off. Any
// other text must both parse and decode; a failure of either is recorded against the running test.
std::optional<SyncStatus> status_of(std::string_view json)
{
    if (json.empty())
        return std::nullopt;
    DecodeError err;
    SyncStatus s;
    decode_value(parse(json), s, "", err);
    EXPECT_FALSE(err.failed()) << json;
    return s;
}

// Being declared in this namespace, it hides the helper of the same name that the using directive
// brings in, so the unqualified calls below resolve here without ambiguity.
std::vector<std::string> alerts(const VNode& root)
{
    std::vector<std::string> out;
    for (const VNode* n : by_role(root, "alert"))
        out.push_back(n->all_text());
    return out;
}

// The presence of the attribute is what counts, whatever its value. The label must match exactly
// one button: otherwise the test fails, and the result is false because the placeholder node has
// no attributes.
bool disabled(const VNode& root, std::string_view label)
{
    return has_attr(only_button(root, label), "disabled");
}

// 2024-01-31T12:00:00.123Z in seconds since 1970.
constexpr double stamp_time = 1706702400.123;

// The age is worked out by the caller and matters only when there is a last sync: with "last" null
// the text is "Not synced yet" even though an age of "5 min ago" is passed. A last sync without an
// age gives "Synced earlier".
TEST(Indicator, StateAndLabelForEveryStatus)
{
    struct Case {
        const char* status;
        std::optional<std::string> age;
        const char *state, *label;
    } cases[] = {
        {"", std::nullopt, "off", "Sync off"},
        {R"({"state":"idle"})", std::nullopt, "idle", "Not synced yet"},
        {R"({"state":"idle","last":null})", "5 min ago", "idle", "Not synced yet"},
        {R"({"state":"idle","last":{"synced_at":"20240131T120000.123Z"}})", "5 min ago", "idle", "Synced 5 min ago"},
        {R"({"state":"idle","last":{"synced_at":"x"}})", std::nullopt, "idle", "Synced earlier"},
        {R"({"state":"syncing"})", std::nullopt, "syncing", "Syncing…"},
        {R"({"state":"paused"})", std::nullopt, "paused", "Sync paused"},
        {R"({"state":"deferred"})", std::nullopt, "deferred", "Unlock to merge"},
        {R"({"state":"error","message":"offline"})", std::nullopt, "error", "Sync error"},
        {R"({"state":"conflict","sidecar_path":"/s","detected_at":"t","rekeyed":false})", std::nullopt, "conflict", "Sync conflict"},
        {R"({"state":"conflict","sidecar_path":"/s","detected_at":"t","rekeyed":true})", std::nullopt, "conflict",
         "New password needed"},
    };
    for (const auto& c : cases) {
        auto s = status_of(c.status);
        EXPECT_EQ(indicator_state(s), c.state) << c.status;
        EXPECT_EQ(indicator_text(s, c.age), c.label) << c.status;
        // The flag is expected in the one row whose conflict has rekeyed true; an ordinary
        // conflict must leave it false.
        EXPECT_EQ(needs_new_password(s), std::string_view(c.label) == "New password needed") << c.status;
    }
}

// Ages are cut down to whole units: 7200.5 seconds is "2 h ago" and 59.5 is still "just now", as
// is a stamp 100 seconds in the future. The row at exactly 60 has no slack, so the stamp must be
// read to the same value as stamp_time. A lower-case z, an absent fraction and an impossible date
// or hour all give no age.
TEST(AgeOf, StampsMeasuredToTheClock)
{
    struct Case {
        const char* stamp;
        double now;
        std::optional<std::string> age;
    } cases[] = {
        {"20240131T120000.123Z", stamp_time + 59.5, "just now"},
        {"20240131T120000.123Z", stamp_time - 100, "just now"},
        {"20240131T120000.123Z", stamp_time + 60, "1 min ago"},
        {"20240131T120000.123Z", stamp_time + 7200.5, "2 h ago"},
        {"20240131T120000.123Z", stamp_time + 3 * 86400, "3 days ago"},
        {"20240229T000000.0Z", 1709164800 + 86400.0, "1 day ago"}, // a leap day
        {"20240131T120000.123z", stamp_time, std::nullopt},
        {"20240131T120000Z", stamp_time, std::nullopt},
        {"20230229T000000.0Z", stamp_time, std::nullopt}, // no such day
        {"20241301T000000.0Z", stamp_time, std::nullopt},
        {"20240131T250000.0Z", stamp_time, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(age_of(c.stamp, c.now), c.age) << c.stamp << " at " << c.now;
}

TEST(ParseIso, SecondsSinceTheEpoch)
{
    EXPECT_EQ(parse_iso("1970-01-01T00:00:00.0Z"), 0.0);
    // 2000-01-01 is 946684800, and the 31 + 29 days of January and February add 5184000, giving
    // 951868800 for 1 March. Leaving out the leap day would put the result 86400 short.
    EXPECT_EQ(parse_iso("2000-03-01T00:00:01.5Z"), 951868801.5);
    // The fraction is required, and so is the T between date and time in the next case.
    EXPECT_FALSE(parse_iso("2000-03-01T00:00:01Z"));
    EXPECT_FALSE(parse_iso("2000-03-01 00:00:01.5Z"));
}

// Drives one panel against a fake host whose requests stay pending until the test replies or
// rejects, so the states in between can be rendered and checked. The leading :: on the base is
// needed because a plain testing here means tarnwick::ui::testing. The host is declared before the
// panel and so is destroyed after it.
struct PanelFixture : ::testing::Test {
    FakeHost host;
    std::unique_ptr<SyncPanel> panel = std::make_unique<SyncPanel>(host, nullptr);
    SyncPanelProps props;
    // The statuses passed to on_status, in call order; an empty entry means that sync was reported
    // as off.
    std::vector<std::optional<SyncStatus>> reported;
    int closed = 0;

    void SetUp() override
    {
        props.path = "/d/F.kdbx";
        props.on_status = [this](std::optional<SyncStatus> s) { reported.push_back(std::move(s)); };
        props.on_close = [this] { ++closed; };
    }
    // Renders from the current props and returns a tree by value, so keep it in a local while
    // holding references to its nodes. Rendering also has effects, such as asking for the merge
    // log after a status change, which is why some tests call it and drop the result.
    VNode view() { return panel->render(props); }
    // Takes the panel to its loaded state. The databases argument is spliced into the config reply
    // as raw text, so it must be a complete JSON array. The reply has to follow the open, since it
    // answers a request that must already be pending.
    void open(std::string_view databases, std::string_view status = R"({"state":"idle"})")
    {
        props.status = status_of(status);
        panel->open(props.path);
        view();
        host.reply("config_get", parse(std::string(R"({"settings":{},"database":)") + std::string(databases) + "}"));
        host.run_frames();
    }
    void open_saved(std::string_view status = R"({"state":"idle"})")
    {
        // The matching database comes second, so the panel has to find its entry by path and
        // cannot just take the first.
        open(R"([{"path":"/d/other.kdbx"},{"path":"/d/F.kdbx","remote_url":"https://dav.example.org/F.kdbx","username":"alice"}])",
             status);
    }
};

TEST_F(PanelFixture, WithoutARemoteTheFormShowsAtOnceAndCancelCloses)
{
    props.status = std::nullopt;
    panel->open(props.path);
    EXPECT_EQ(by_class(view(), "muted").at(0)->all_text(), panel_text::loading);
    // This entry has a remote_url but no username, and that does not count as a saved remote: the
    // form opens directly, and its cancel closes the panel because there are no details to go back
    // to.
    host.reply("config_get", parse(R"({"settings":{},"database":[{"path":"/d/F.kdbx","remote_url":"https://x/"}]})"));
    VNode v = view();
    EXPECT_TRUE(panel->editing());
    EXPECT_EQ(by_tag(v, "form").size(), 1u);
    EXPECT_EQ(only(find_all(v, [](const VNode& n) { return attr(n, "id") == "sync-password"; })).get("disabled"), nullptr);
    EXPECT_TRUE(buttons(v, panel_text::close).empty());
    EXPECT_EQ(only(find_all(v, [](const VNode& n) { return n.has_class("muted") && n.tag == "p"; })).all_text(),
              panel_text::no_sync);
    click(only_button(v, remote_text::cancel));
    EXPECT_EQ(closed, 1);
}

TEST_F(PanelFixture, ASavedRemoteShowsItsDetails)
{
    open_saved();
    VNode v = view();
    EXPECT_FALSE(panel->editing());
    auto values = by_class(v, "value");
    // An assertion that ends the test, because the next lines index both values.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0]->all_text(), "https://dav.example.org/F.kdbx");
    EXPECT_EQ(values[1]->all_text(), "alice");
    click(only_button(v, panel_text::close));
    EXPECT_EQ(closed, 1);
}

// "Sync now" is held back while a sync runs, during a conflict and when there is no status; the
// pause button is held back only when there is no status. Changing the remote and stopping stay
// possible in every row.
TEST_F(PanelFixture, TheButtonsFollowTheStatus)
{
    struct Case {
        const char* status;
        bool sync_now, pause;
        const char* pause_label;
    } cases[] = {
        {R"({"state":"idle"})", true, true, "Pause"},
        {R"({"state":"paused"})", true, true, "Resume"},
        {R"({"state":"deferred"})", true, true, "Pause"},
        {R"({"state":"error","message":"m"})", true, true, "Pause"},
        {R"({"state":"syncing"})", false, true, "Pause"},
        {R"({"state":"conflict","sidecar_path":"/s","detected_at":"t"})", false, true, "Pause"},
        {"", false, false, "Pause"},
    };
    open_saved();
    // The panel is opened once and then sees each new status through its props alone, so the
    // buttons must be worked out afresh at every render.
    for (const auto& c : cases) {
        props.status = status_of(c.status);
        VNode v = view();
        EXPECT_EQ(!disabled(v, panel_text::sync_now), c.sync_now) << c.status;
        EXPECT_EQ(!disabled(v, c.pause_label), c.pause) << c.status;
        EXPECT_FALSE(disabled(v, panel_text::change));
        EXPECT_FALSE(disabled(v, panel_text::stop));
    }
}

TEST_F(PanelFixture, AnActionIsBusyUntilItsReplyAndShowsItsFailure)
{
    open_saved(R"({"state":"paused"})");
    click(only_button(view(), panel_text::resume));
    // Pausing and resuming share one command; the argument carries the state wanted, so resuming
    // sends false.
    EXPECT_EQ(host.pending("sync_pause").args, parse(R"({"paused":false})"));
    VNode v = view();
    EXPECT_TRUE(disabled(v, panel_text::sync_now));
    EXPECT_TRUE(disabled(v, panel_text::stop));
    // Changing the remote stays enabled while another action waits for its reply, unlike "Sync
    // now" and stop.
    EXPECT_FALSE(disabled(v, panel_text::change));
    // A rejection shows its text unchanged in the alert line and ends the busy state, which lets
    // the next action be clicked.
    host.reject("sync_pause", Json("no worker"));
    v = view();
    EXPECT_EQ(alerts(v), std::vector<std::string>{"no worker"});
    EXPECT_FALSE(disabled(v, panel_text::sync_now));
    // The error stays while the next action runs and goes when it succeeds.
    click(only_button(v, panel_text::sync_now));
    EXPECT_EQ(alerts(view()), std::vector<std::string>{"no worker"});
    host.reply("sync_now", Json());
    EXPECT_TRUE(alerts(view()).empty());
}

TEST_F(PanelFixture, SaveWithTheStoredPasswordSendsNoPassword)
{
    open_saved();
    click(only_button(view(), panel_text::change));
    view();
    // The form's inputs are filled in a frame that follows the render. Both steps must come before
    // the test writes its own values, or the late fill would replace " bob " with the saved name.
    host.run_frames();
    EXPECT_EQ(host.values["sync-url"], "https://dav.example.org/F.kdbx");
    host.values["sync-user"] = " bob ";
    submit_first_form(view());
    // The arguments are compared whole, so this also proves that no password key is sent while the
    // stored one is kept. The spaces around the user name are trimmed: " bob " goes out as "bob".
    EXPECT_EQ(host.pending("sync_configure").args,
              parse(R"({"path":"/d/F.kdbx","remote_url":"https://dav.example.org/F.kdbx","username":"bob"})"));
    // The reply to the save is itself the new status: it ends the editing and is passed on once
    // through on_status. The details then show "bob" without another config reply.
    host.reply("sync_configure", parse(R"({"state":"syncing"})"));
    EXPECT_FALSE(panel->editing());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], status_of(R"({"state":"syncing"})"));
    EXPECT_EQ(by_class(view(), "value")[1]->all_text(), "bob");
}

TEST_F(PanelFixture, AfterChangePasswordAnEmptyPasswordIsRefused)
{
    open_saved();
    click(only_button(view(), panel_text::change));
    view();
    host.run_frames();
    host.values["sync-user"] = "alice";
    click(only_button(view(), remote_text::change_password));
    // The address was filled by the frame and the user is set above, so the password is all that
    // is lacking. The refusal happens before any request is made.
    submit_first_form(view());
    EXPECT_EQ(alerts(view()), std::vector<std::string>{std::string(remote_text::both_needed)});
    EXPECT_EQ(host.count("sync_configure"), 0u);
    // The form's cancel goes back to the details while a remote is saved.
    click(only_button(view(), remote_text::cancel));
    EXPECT_FALSE(panel->editing());
    EXPECT_EQ(closed, 0);
}

TEST_F(PanelFixture, StopSyncingKeepsTheDraftForTheForm)
{
    open_saved();
    click(only_button(view(), panel_text::stop));
    EXPECT_EQ(host.pending("sync_forget").args, parse(R"({"path":"/d/F.kdbx"})"));
    host.reply("sync_forget", Json());
    ASSERT_EQ(reported.size(), 1u);
    // Forgetting the remote is reported as no status, not as an idle one.
    EXPECT_FALSE(reported[0]);
    EXPECT_TRUE(panel->editing());
    // Cleared so that the address found after the next frame can only come from the form's own
    // fill, which uses the draft kept from the forgotten remote.
    host.values["sync-url"].clear();
    view();
    host.run_frames();
    EXPECT_EQ(host.values["sync-url"], "https://dav.example.org/F.kdbx");
    VNode v = view();
    EXPECT_EQ(only(find_all(v, [](const VNode& n) { return attr(n, "id") == "sync-password"; })).get("disabled"), nullptr);
    // With no remote saved any more, cancel closes the panel instead of returning to the details.
    click(only_button(v, remote_text::cancel));
    EXPECT_EQ(closed, 1);
}

TEST_F(PanelFixture, TheStatusLines)
{
    // The second row's stamp has no fraction, so no age can be worked out from it. That gives the
    // fixed text "Synced earlier." and keeps the row independent of the clock.
    struct Case {
        const char *status, *line;
    } cases[] = {
        {R"({"state":"idle"})", "Not synced yet."},
        {R"({"state":"idle","last":{"synced_at":"20240131T120000Z"}})", "Synced earlier."},
        {R"({"state":"syncing"})", "Syncing…"},
        {R"({"state":"paused"})", "Sync is paused. Sync now still works."},
        {R"({"state":"error","message":"401 from the server"})", "Sync error: 401 from the server"},
    };
    open_saved();
    for (const auto& c : cases) {
        props.status = status_of(c.status);
        VNode v = view();
        auto headings = by_tag(v, "h3");
        // Guards the index below; the status heading is expected to be the second h3.
        ASSERT_GE(headings.size(), 2u);
        EXPECT_EQ(headings[1]->all_text(), panel_text::status);
        EXPECT_EQ(only(find_all(v, [&](const VNode& n) { return n.tag == "p" && n.all_text() == c.line; }), c.line).tag, "p");
    }
    props.status = status_of(R"({"state":"deferred"})");
    EXPECT_FALSE(
        find_all(view(), [](const VNode& n) { return n.tag == "p" && n.all_text() == panel_text::deferred; }).empty());
}

TEST_F(PanelFixture, AConflictOffersBothSidesAndSendsTheChoice)
{
    open_saved(R"({"state":"conflict","sidecar_path":"/d/F.remote.kdbx","detected_at":"t","rekeyed":false})");
    VNode v = view();
    // This reference points into v, so it must not be used after v is assigned a new tree further
    // down.
    const VNode& block = only(by_class(v, "conflict"));
    EXPECT_EQ(only(by_tag(block, "code")).all_text(), "/d/F.remote.kdbx");
    click(only_button(v, panel_text::take_theirs));
    EXPECT_EQ(host.pending("sync_resolve").args, parse(R"({"choice":"theirs"})"));
    v = view();
    EXPECT_TRUE(disabled(v, panel_text::keep_mine));
    EXPECT_TRUE(disabled(v, panel_text::take_theirs));
    EXPECT_TRUE(disabled(v, panel_text::sync_now));
    host.reply("sync_resolve", Json());
    // The props still carry the conflict, since the reply alone does not change them. The block is
    // therefore still shown, and the other choice can be sent as the second call.
    click(only_button(view(), panel_text::keep_mine));
    EXPECT_EQ(host.calls("sync_resolve")[1]->args, parse(R"({"choice":"mine"})"));
}

TEST_F(PanelFixture, ARekeyedRemoteAsksForTheNewPasswordThenReadsTheStatus)
{
    open_saved(R"({"state":"conflict","sidecar_path":"/s","detected_at":"t","rekeyed":true})");
    VNode v = view();
    EXPECT_TRUE(buttons(v, panel_text::keep_mine).empty());
    // The name is the file name without its directory and ending: "/d/F.kdbx" becomes "F". The
    // space after it in the searched text rules out "F.kdbx".
    EXPECT_FALSE(find_all(v, [](const VNode& n) { return n.tag == "p" && n.all_text().find("copy of F ") != std::string::npos; })
                     .empty());
    host.values[std::string(NewPasswordForm::input_id)] = "fresh";
    submit_first_form(view());
    host.reply("adopt_new_password", Json());
    // The reply to adopt_new_password carries no status, so the panel asks for it separately and
    // reports that answer, once.
    host.reply("sync_status", parse(R"({"state":"idle"})"));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], status_of(R"({"state":"idle"})"));
}

TEST_F(PanelFixture, TheMergeLogIsReadOnOpenAndAfterEveryStatusChange)
{
    open_saved();
    EXPECT_EQ(host.pending("merge_log").args, parse(R"({"limit":20})"));
    host.reply("merge_log", parse(R"(["merged 2 entries","uploaded"])"));
    VNode v = view();
    EXPECT_EQ(only(by_class(v, "log")).all_text(), "merged 2 entries\nuploaded");
    // A second render with the same status must not ask again; the request is tied to a change of
    // status, not to rendering.
    view();
    EXPECT_EQ(host.count("merge_log"), 1u);
    props.status = status_of(R"({"state":"syncing"})");
    view();
    EXPECT_EQ(host.count("merge_log"), 2u);
    // A failed read keeps the lines from the last good one and raises no alert.
    host.reject("merge_log", Json("unreadable"));
    v = view();
    EXPECT_EQ(only(by_class(v, "log")).all_text(), "merged 2 entries\nuploaded");
    EXPECT_TRUE(alerts(v).empty());
}

TEST_F(PanelFixture, AConfigFailureShowsNeitherFormNorDetails)
{
    // The fixture's own open is not used because it answers config_get with success. Without a
    // config the panel cannot tell whether a remote is saved, so it shows neither view, just the
    // error.
    panel->open(props.path);
    view();
    host.reject("config_get", Json("config file: bad"));
    VNode v = view();
    EXPECT_EQ(alerts(v), std::vector<std::string>{"config file: bad"});
    EXPECT_TRUE(by_tag(v, "form").empty());
    EXPECT_TRUE(by_class(v, "fields").empty());
}

// Drives the download modal against a fake host in the same way; on_downloaded collects the paths
// handed back after a finished download.
struct DownloadFixture : ::testing::Test {
    FakeHost host;
    DownloadModal modal{host, nullptr};
    DownloadProps props;
    std::vector<std::string> downloaded;
    void SetUp() override
    {
        props.on_downloaded = [this](std::string p) { downloaded.push_back(std::move(p)); };
    }
    VNode view() { return modal.render(props); }
    // Writes straight into the host's input values, without firing input events, so a submit has
    // to read the fields from the host.
    void fill_form()
    {
        host.values["sync-url"] = "https://dav.example.org/F.kdbx";
        host.values["sync-user"] = "alice";
        host.values["sync-password"] = "pw";
    }
};

TEST_F(DownloadFixture, NothingIsSentWithoutAPlace)
{
    EXPECT_EQ(only(by_class(view(), "path")).all_text(), DLT::nowhere);
    // Every field is filled, which leaves the place to save as the one thing lacking when the form
    // is submitted.
    fill_form();
    submit_first_form(view());
    EXPECT_EQ(alerts(view()), std::vector<std::string>{std::string(DLT::no_path)});
    EXPECT_EQ(host.count("sync_download"), 0u);
}

TEST_F(DownloadFixture, TheChosenPlaceGoesWithTheRemote)
{
    click(only_button(view(), DLT::choose));
    // A null reply from the file picker leaves the place unset, and the picker can be opened
    // again.
    host.reply("pick_new_database_file", Json());
    EXPECT_EQ(only(by_class(view(), "path")).all_text(), DLT::nowhere);
    click(only_button(view(), DLT::choose));
    host.reply("pick_new_database_file", Json("/d/New.kdbx"));
    EXPECT_EQ(attr(only(by_class(view(), "path")), "title"), "/d/New.kdbx");
    fill_form();
    submit_first_form(view());
    EXPECT_EQ(host.pending("sync_download").args,
              parse(R"({"path":"/d/New.kdbx","remote_url":"https://dav.example.org/F.kdbx","username":"alice","password":"pw"})"));
    EXPECT_TRUE(has_attr(only_button(view(), DLT::download), "disabled"));
    host.reject("sync_download", Json("the file on the server is not a KDBX database"));
    EXPECT_EQ(alerts(view()), std::vector<std::string>{"the file on the server is not a KDBX database"});
    // The refusal ends the busy state and keeps the chosen place, so the retry goes through
    // without picking a file again.
    fill_form();
    submit_first_form(view());
    host.reply("sync_download", Json("/d/New.kdbx"));
    EXPECT_EQ(downloaded, std::vector<std::string>{"/d/New.kdbx"});
}

TEST(OpenScreenDownload, TheDownloadedFileBecomesTheChosenDatabase)
{
    FakeHost host;
    OpenScreen screen{host, nullptr};
    OpenProps props;
    screen.start();
    host.reply("storage_status", Json::object());
    host.reply("recent_databases", Json::array());
    host.reply("import_daemon_plan", Json());
    // Looks for a node whose whole text is the title and which has exactly one child, so childless
    // nodes and containers with several children do not count.
    auto has_title = [](const VNode& v) {
        return !find_all(v, [](const VNode& n) { return n.all_text() == DLT::title && n.children.size() == 1; }).empty();
    };
    EXPECT_FALSE(has_title(screen.render(props)));
    click(only_button(screen.render(props), open_text::download));
    VNode v = screen.render(props);
    EXPECT_TRUE(has_title(v));
    // The open screen has a "Choose…" of its own; the modal's stands beside its path.
    const VNode& save_to = *find_all(v, [](const VNode& n) { return n.has_class("row") && !by_class(n, "path").empty(); }).back();
    // The search lists parents before their children, so its last match is the latest or innermost
    // row with a path. Searching inside that row alone keeps the button lookup down to one match.
    click(only_button(save_to, DLT::choose));
    host.reply("pick_new_database_file", Json("/d/New.kdbx"));
    host.values["sync-url"] = "https://dav.example.org/New.kdbx";
    host.values["sync-user"] = "alice";
    host.values["sync-password"] = "pw";
    // The form node itself serves as the root, which works because the searches test the root too.
    // The rendered tree is a temporary that lives until the end of this statement, long enough for
    // the handler to run.
    submit_first_form(*by_class(screen.render(props), "remote-form").at(0));
    // Counted before the reply, so the check below isolates the one reload of the recent list that
    // the finished download causes.
    const std::size_t before = host.count("recent_databases");
    host.reply("sync_download", Json("/d/New.kdbx"));
    EXPECT_FALSE(has_title(screen.render(props)));
    EXPECT_EQ(host.count("recent_databases"), before + 1);
    host.reply("recent_databases", parse(R"([{"path":"/d/New.kdbx","remote_url":"https://dav.example.org/New.kdbx","username":"alice"}])"));
    EXPECT_FALSE(find_all(screen.render(props), [](const VNode& n) { return n.all_text().find("New") != std::string::npos; }).empty());
}

TEST(AppSync, ARekeyedRemoteOpensThePanelAndTheIndicatorNamesIt)
{
    FakeHost host;
    App app{host};
    app.mount();
    host.reply("vault_status", parse(R"({"open":true,"name":"F","path":"/d/f.kdbx","recycle_bin":true})"));
    // The app renders a list of nodes, while the search helpers take a single root, so the nodes
    // are moved under a div.
    auto page = [&] {
        VNode root("div");
        for (auto& n : app.render())
            root.add(std::move(n));
        return root;
    };
    EXPECT_EQ(only(by_class(page(), "sync-indicator")).all_text(), "Sync off");
    const std::size_t before = host.count("config_get");
    // The event's path is that of the open vault. Nothing is clicked here: the extra config_get
    // checked below shows that the event itself opened the panel.
    host.emit("sync-status", parse(R"({"path":"/d/f.kdbx","state":"conflict","sidecar_path":"/s","detected_at":"t","rekeyed":true})"));
    VNode v = page();
    EXPECT_EQ(only(by_class(v, "sync-indicator")).all_text(), "New password needed");
    EXPECT_EQ(host.count("config_get"), before + 1);
    // config_get is still unanswered, so the form for the new password must not wait for the
    // config. It is also the one form on the page.
    EXPECT_EQ(only(by_class(v, "conflict")).tag, "form");
    EXPECT_EQ(by_tag(v, "form").size(), 1u);
}

} // namespace
} // namespace tarnwick::ui
