// The frame, the vault browser and the details pane, read off their trees.
#include "screens/app/app.hpp"
#include "screens/app/texts.hpp"
#include "screens/browser/browser.hpp"
#include "screens/browser/texts.hpp"
#include "screens/detail/entry_detail.hpp"
#include "screens/detail/texts.hpp"
#include "screens/modal/texts.hpp"
#include "support/reporter.hpp"
#include "support/forms.hpp"
#include "support/vtree.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using namespace testing;
namespace BT = browser_text;
namespace DT = detail_text;

// App::render gives a list of nodes, while the finders search below a single one. The body element
// here is just a common parent for them.
VNode fragment(std::vector<VNode> nodes)
{
    return h("body").kids(std::move(nodes));
}

// The bin is listed before Mail on purpose, so a test can tell the browser's own order from the
// order received. Old lies inside the bin and gives the tree a second level.
const char* tree_json = R"({"id":"root","name":"Root","entry_count":1,"children":[
    {"id":"bin","name":"Bin","is_recycle_bin":true,"children":[{"id":"old","name":"Old"}]},
    {"id":"mail","name":"Mail","entry_count":2}]})";

// The parts are pasted in without escaping, so a quote or backslash in them would break the JSON.
// extra goes right before the closing brace and has to begin with a comma if it is used.
std::string summary(const char* id, const char* group, const char* title, const char* extra = "")
{
    return std::string(R"({"id":")") + id + R"(","group_id":")" + group + R"(","title":")" + title +
           R"(","username":"u","url":"https://x","has_password":true)" + extra + "}";
}

// Members are destroyed in reverse order, so the browser goes before the host and the reporter it
// was given. Keep it declared last.
struct BrowserFixture : ::testing::Test {
    FakeHost host;
    Reporter reporter;
    std::unique_ptr<Browser> browser;

    // After this the root is selected and shows two entries, e1 "Bank" and e2 with an empty title.
    // A test that finds a call pending later can take it as one sent after these replies.
    void SetUp() override
    {
        reporter.model.report_unlocked(true);
        browser = std::make_unique<Browser>(host, &reporter, true);
        host.reply("config_get", parse(R"({"settings":{"entry_sort":"modified"}})"));
        host.reply("tree", parse(tree_json));
        host.reply_all("entries", parse("[" + summary("e1", "root", "Bank") + "," + summary("e2", "root", "") + "]"));
    }
    VNode view() { return browser->render(); }
    // The result points into v. With a temporary tree it is good until the end of the full
    // expression, as in type(); to use it longer, keep the tree in a variable.
    const VNode& search_field(const VNode& v)
    {
        return only(find_all(v, [](const VNode& n) { return attr(n, "type") == "search"; }));
    }
    void type(const std::string& q)
    {
        FakeEvent e("input");
        e.with_value(q);
        fire(search_field(view()), e);
    }
};

TEST_F(BrowserFixture, TheTreePutsTheBinLastAndTheRootIsSelected)
{
    VNode v = view();
    auto names = by_class(only(by_class(v, "group-tree")), "name");
    // Root, Mail, Bin and Old make four, so the bin's child is drawn without anything being opened
    // first.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0]->all_text(), "Root");
    EXPECT_EQ(names[1]->all_text(), "Mail");
    EXPECT_EQ(names[2]->all_text(), "Bin");
    EXPECT_EQ(only(by_class(v, "list-title")).all_text(), "Root");
    EXPECT_EQ(attr(only(by_class(v, "sort")), "value"), "modified");
    auto rows = by_role(v, "option");
    ASSERT_EQ(rows.size(), 2u);
    // e2 came with an empty title, and its row shows the placeholder text instead of a blank line.
    EXPECT_EQ(by_class(*rows[1], "title")[0]->all_text(), BT::untitled);
    // The root cannot be moved or deleted.
    EXPECT_TRUE(has_attr(only_button(v, BT::del), "disabled"));
}

TEST_F(BrowserFixture, OnlySpacesAreNoSearch)
{
    type("   ");
    EXPECT_FALSE(host.has_pending("search"));
    // SetUp answered the earlier entries calls, so this one follows from the typing: a query of
    // spaces goes back to listing the group.
    EXPECT_TRUE(host.has_pending("entries"));
    VNode v = view();
    EXPECT_FALSE(by_class(v, "sort").empty());
}

// The second query is answered first, with one row, and the first query afterwards, with two. If
// replies were taken as they arrive, the stale pair would replace the newer result.
TEST_F(BrowserFixture, TheNewestQueryWinsWhateverOrderTheRepliesCome)
{
    type("ba");
    type("bank");
    auto calls = host.calls("search");
    // Two input events give two searches with no clock advance in between, so typing is not held
    // back by a timer. Both calls stay open and can be settled in either order.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]->args.dump(), R"({"query":"ba","first":0,"count":200})");
    host.settle(*calls[1], Settled{true, parse("[" + summary("e1", "root", "Bank") + "]"), std::nullopt});
    host.settle(*calls[0], Settled{true, parse("[" + summary("e1", "root", "Bank") + "," + summary("e3", "root", "Bar") + "]"),
                                   std::nullopt});
    VNode v = view();
    // The count takes the singular for one row. "2 results" here would mean that the late answer
    // to "ba" had got through.
    EXPECT_EQ(only(by_class(v, "list-title")).all_text(), "1 result");
    EXPECT_EQ(by_role(v, "option").size(), 1u);
    // Sorting and the split-more button belong to a group's list. Among search results the first
    // is gone and the second is disabled.
    EXPECT_TRUE(by_class(v, "sort").empty());
    EXPECT_TRUE(has_attr(only(by_class(v, "split-more")), "disabled"));
}

TEST_F(BrowserFixture, NoResultsReadNothingMatches)
{
    type("zz");
    host.reply("search", parse("[]"));
    VNode v = view();
    EXPECT_EQ(only(by_class(v, "list-title")).all_text(), "0 results");
    EXPECT_EQ(only(by_class(*by_class(v, "list")[0], "muted")).all_text(), BT::nothing_matches);
}

// The drag data carries the entry id and its source group, joined by a newline. A drop compares
// that group with the target, so "e1\nroot" on root sends no call and on mail sends a move.
TEST_F(BrowserFixture, DroppingOnTheSameGroupSendsNothingAndOtherDragsAreRefused)
{
    VNode v = view();
    const VNode& row = *find_all(v, [](const VNode& n) { return n.has_class("entry"); })[0];
    FakeEvent start("dragstart");
    fire(row, start);
    EXPECT_EQ(start.data[std::string(BT::entry_drag_type)], "e1\nroot");
    EXPECT_EQ(start.effect_allowed, "move");
    EXPECT_EQ(start.drag_label, "Bank");
    // The groups come in the order drawn: 0 is Root, 1 is Mail, 2 is Bin and 3 is Old. The indexes
    // below rely on the bin having been moved behind Mail.
    auto groups = find_all(v, [](const VNode& n) { return n.has_class("group"); });
    FakeEvent same("drop");
    same.data = start.data;
    fire(*groups[0], same);
    EXPECT_EQ(host.count("move_entry"), 0u);
    // In HTML drag and drop an element accepts a drag by preventing the default of dragover. A
    // plain text drag lacks the entry type, so its default stays and the group refuses it.
    FakeEvent text_drag("dragover");
    text_drag.data["text/plain"] = "x";
    fire(*groups[1], text_drag);
    EXPECT_FALSE(text_drag.default_prevented);
    FakeEvent over("dragover");
    over.data = start.data;
    fire(*groups[1], over);
    EXPECT_TRUE(over.default_prevented);
    EXPECT_TRUE(find_all(view(), [](const VNode& n) { return n.has_class("drop-target"); }).size() == 1);
    FakeEvent drop("drop");
    drop.data = start.data;
    // The tree is drawn again before the drop because the accepted dragover changed the state, and
    // the event should meet the handlers of the current drawing.
    fire(*find_all(view(), [](const VNode& n) { return n.has_class("group"); })[1], drop);
    EXPECT_EQ(host.pending("move_entry").args.dump(), R"({"id":"e1","to":"mail"})");
}

TEST_F(BrowserFixture, RightClickingTheBinSelectsItButOpensNoMenu)
{
    VNode v = view();
    auto groups = find_all(v, [](const VNode& n) { return n.has_class("group"); });
    FakeEvent e("contextmenu");
    fire(*groups[2], e);
    // The default is prevented although no menu of the app follows, so the web view does not put
    // up its own menu over the bin.
    EXPECT_TRUE(e.default_prevented);
    EXPECT_EQ(host.count("show_context_menu"), 0u);
    // The heading follows the rows: it names the bin once the bin's entries arrived.
    host.reply("entries", parse("[]"));
    EXPECT_EQ(only(by_class(view(), "list-title")).all_text(), "Bin");
    EXPECT_TRUE(has_attr(only(by_class(view(), "split-more")), "disabled"));
    FakeEvent m("contextmenu");
    // Mail is the counterpart to the bin: the same event on an ordinary group does ask the host
    // for a menu, with the state telling it that this group is not the root.
    fire(*find_all(view(), [](const VNode& n) { return n.has_class("group"); })[1], m);
    auto& menu = host.pending("show_context_menu");
    EXPECT_EQ(menu.args.find("kind")->as_string(), "group");
    EXPECT_TRUE(menu.args.find("at")->is_null());
    EXPECT_FALSE(menu.args.find("state")->find("group")->find("is_root")->as_bool());
}

TEST_F(BrowserFixture, ASelectedEntryIsReportedToTheMenu)
{
    click(*find_all(view(), [](const VNode& n) { return n.has_class("entry"); })[0]);
    // This drawing is not for its result. The reporter learns of the selection while the page is
    // drawn, so without it menu_state() would lack the entry.
    view();
    MenuState s = reporter.menu_state();
    ASSERT_TRUE(s.entry);
    EXPECT_TRUE(s.entry->has_password);
    EXPECT_TRUE(enabled(s, MenuAction::CopyPassword));
    host.emit("menu-action", Json("copy-password"));
    EXPECT_EQ(host.pending("copy_secret").args.dump(), R"({"id":"e1","field":"Password"})");
    // With the focus in an input, the delete command must not touch the entry, since the user is
    // editing text. Clearing the tag name lets the same command open the dialog.
    host.focused_tag_name = "INPUT";
    host.emit("menu-action", Json("delete-item"));
    EXPECT_EQ(browser->dialog(), Browser::Dialog::None);
    host.focused_tag_name = "";
    host.emit("menu-action", Json("delete-item"));
    EXPECT_EQ(browser->dialog(), Browser::Dialog::DeleteEntry);
    VNode v = view();
    EXPECT_EQ(only(by_tag(only(by_role(v, "dialog")), "p")).all_text(), BT::entry_to_bin);
    EXPECT_TRUE(reporter.menu_state().dialog_open);
    // The button is looked up inside the dialog because the page behind it has a delete button
    // too, and only_button over the whole tree would not be unambiguous.
    click(only_button(only(by_role(v, "dialog")), BT::del));
    // A refused delete leaves the dialog open with the host's message in it, so the user can read
    // the reason and has to cancel before dialog_open goes back to false.
    host.reject("delete_entry", Json("the vault is locked"));
    EXPECT_EQ(only(by_role(view(), "alert")).all_text(), "the vault is locked");
    click(only_button(view(), modal_text::cancel));
    view();
    EXPECT_FALSE(reporter.menu_state().dialog_open);
}

// For entries the first flag says the entry is in the bin, the second that there is a bin. For
// groups the flag means removal for good. The action reads "remove" where the item is lost and
// "del" where it moves to the bin.
TEST(DeleteTexts, ByWhereTheItemLies)
{
    EXPECT_EQ(entry_delete_texts(true, true).text, BT::entry_in_bin);
    EXPECT_EQ(entry_delete_texts(true, true).action, BT::remove);
    EXPECT_EQ(entry_delete_texts(false, false).text, BT::entry_no_bin);
    EXPECT_EQ(entry_delete_texts(false, false).action, BT::remove);
    EXPECT_EQ(entry_delete_texts(false, true).action, BT::del);
    // The sixth value marks the recycle bin and decides between the wording for emptying it and
    // the wording for removing an ordinary group.
    GroupNode bin{"b", "Bin", {}, {}, 0, true, {}};
    GroupNode g{"g", "Mail", {}, {}, 0, false, {}};
    EXPECT_EQ(group_delete_texts(bin, true).text, "Empty the recycle bin? Everything in Bin is removed for good.");
    EXPECT_EQ(group_delete_texts(bin, false).action, BT::remove);
    EXPECT_EQ(group_delete_texts(g, true).text, "Remove Mail and everything in it for good?");
    EXPECT_EQ(group_delete_texts(g, false).text, "Move Mail and everything in it to the recycle bin?");
    EXPECT_EQ(group_delete_texts(g, false).action, BT::del);
}

// Protected fields arrive without a value, which has to be fetched by its own call. Title and otp
// are there to show that they get no row of their own, and Notes to show an empty value.
const char* entry_json = R"({"id":"e1","title":"Bank","fields":[
    {"name":"Title","value":"Bank","protected":false},
    {"name":"UserName","value":"alice","protected":false},
    {"name":"Password","protected":true},
    {"name":"Notes","value":"","protected":false},
    {"name":"otp","value":"x","protected":false},
    {"name":"Pin","protected":true}],
  "tags":[],"attachments":[{"name":"a.txt","size":1023}],"times":{"creation":"c","last_modification":"m"},
  "history_count":1,"has_totp":true})";

// The host is declared before the pane that is built on it. The pane works without a reporter
// here, and changed counts how often it calls on_changed.
struct DetailFixture : ::testing::Test {
    FakeHost host;
    EntryDetail detail{host, nullptr};
    DetailProps props;
    int changed = 0;

    void SetUp() override
    {
        props.id = "e1";
        props.on_changed = [this] { ++changed; };
    }
    VNode view() { return detail.render(props); }
    // The pane learns its entry id from the props at drawing time, so it has to be drawn once
    // before there is an entry call to answer.
    void load(const std::string& json = entry_json)
    {
        view();
        host.reply("entry", parse(json));
    }
    // Returns a reference into v, so v must outlive its use. A missing label is recorded as a test
    // failure, and the list itself is returned, as ADD_FAILURE does not stop the test and a
    // reference must refer to something.
    const VNode& row_of(const VNode& v, std::string_view label)
    {
        // The dd right after the dt with that label.
        const VNode& dl = *by_class(v, "fields")[0];
        // Comparing i + 1 with the size keeps the dd lookup in range. Writing size() - 1 instead
        // would wrap around on an empty list.
        for (std::size_t i = 0; i + 1 < dl.children.size(); ++i)
            if (dl.children[i].tag == "dt" && dl.children[i].all_text() == label)
                return dl.children[i + 1];
        ADD_FAILURE() << "no row " << label;
        return dl;
    }
};

TEST_F(DetailFixture, FieldsHideSecretsAndOfferCopiesWhereThereIsSomething)
{
    EXPECT_EQ(only(by_class(view(), "muted")).all_text(), DT::loading);
    host.reply("entry", parse(entry_json));
    VNode v = view();
    auto labels = by_tag(*by_class(v, "fields")[0], "dt");
    std::vector<std::string> texts;
    for (auto* l : labels)
        texts.push_back(l->all_text());
    // Title and the raw otp field are missing, and the one-time code row comes last, from
    // has_totp. UserName gets a readable label, while Pin keeps its name.
    EXPECT_EQ(texts, (std::vector<std::string>{"User name", "Password", "Notes", "Pin", "One-time code"}));
    const VNode& pw = row_of(v, "Password");
    EXPECT_TRUE(pw.has_class("protected"));
    EXPECT_EQ(only(by_class(pw, "value")).all_text(), DT::hidden_value);
    EXPECT_EQ(buttons(pw, DT::copy).size(), 1u);
    const VNode& notes = row_of(v, "Notes");
    EXPECT_EQ(only(by_class(notes, "value")).all_text(), DT::empty);
    EXPECT_TRUE(buttons(notes, DT::copy).empty());
    // 1023 is one below 1024 and is still given in bytes.
    EXPECT_EQ(only(by_class(only(by_class(v, "attachments")), "muted")).all_text(), "1023 B");
    EXPECT_EQ(only(by_class(only(by_class(v, "times")), "link")).all_text(), "1 version");
    // Copying a secret does not reveal it.
    click(only_button(pw, DT::copy));
    host.reply("copy_secret", Json());
    v = view();
    EXPECT_EQ(only(by_role(v, "status")).all_text(), "Password copied");
    EXPECT_EQ(only(by_class(row_of(v, "Password"), "value")).all_text(), DT::hidden_value);
    EXPECT_EQ(host.count("secret"), 0u);
    // The "copied" status is transient: after 1500 ms on the fake clock the next drawing no longer
    // has it.
    host.advance(1500);
    EXPECT_TRUE(by_role(view(), "status").empty());
}

// The secret is asked for while e1 is shown and answered after the switch to e2. Were it accepted,
// e1's password would stand in e2's row.
TEST_F(DetailFixture, ALateSecretForAnotherEntryIsDropped)
{
    load();
    click(only_button(row_of(view(), "Password"), DT::show));
    props.id = "e2";
    // Drawing with the new id makes the pane move to e2 before the old answer arrives. Without
    // this step the reply would still be for the entry shown.
    view();
    host.reply("secret", Json("first entry's secret"));
    // The JSON starts with {"id":" which is seven characters, so the two at position 7 are the e1
    // of the id. Changing the start of entry_json breaks this.
    host.reply("entry", parse(std::string(entry_json).replace(7, 2, "e2")));
    VNode v = view();
    EXPECT_EQ(only(by_class(row_of(v, "Password"), "value")).all_text(), DT::hidden_value);
    click(only_button(row_of(v, "Password"), DT::show));
    host.reply("secret", Json("s2"));
    v = view();
    EXPECT_EQ(only(by_class(row_of(v, "Password"), "value")).all_text(), "s2");
    click(only_button(row_of(v, "Password"), DT::hide));
    EXPECT_EQ(only(by_class(row_of(view(), "Password"), "value")).all_text(), DT::hidden_value);
}

TEST_F(DetailFixture, TheCodeCountsDownInThePageAndIsFetchedAgainAtOneSecond)
{
    load();
    click(only_button(row_of(view(), "One-time code"), DT::show_code));
    EXPECT_EQ(only(by_class(row_of(view(), "One-time code"), "muted")).all_text(), DT::waiting);
    host.reply("totp", parse(R"({"code":"111111","seconds_left":7,"period":30})"));
    // Returns a copy, because the tree v ends with the lambda and a reference to the node would
    // dangle.
    auto countdown = [&] {
        VNode v = view();
        return std::make_unique<VNode>(only(by_class(row_of(v, "One-time code"), "countdown")));
    };
    EXPECT_EQ(countdown()->all_text(), "7s");
    EXPECT_FALSE(countdown()->has_class("urgent"));
    // From 7 seconds, two pass and 5 are left, which is already urgent, while 7 was not. Four more
    // leave 1 with still a single totp call, and the next second brings the second call.
    host.advance(2000);
    EXPECT_EQ(countdown()->all_text(), "5s");
    EXPECT_TRUE(countdown()->has_class("urgent"));
    host.advance(4000);
    EXPECT_EQ(countdown()->all_text(), "1s");
    EXPECT_EQ(host.count("totp"), 1u);
    host.advance(1000);
    EXPECT_EQ(host.count("totp"), 2u);
    // This answer has no period, and the code is still shown.
    host.reply("totp", parse(R"({"code":"222222","seconds_left":30})"));
    EXPECT_EQ(only(by_class(view(), "code")).all_text(), "222222");
}

// Escape must drop the edit without a call to the host. The second half renames for real, to show
// that the same field does send something on Enter.
TEST_F(DetailFixture, EscapeInTheRenameFieldCallsNothing)
{
    load();
    click(only_button(view(), DT::rename));
    VNode v = view();
    const VNode& input = only(find_all(v, [](const VNode& n) { return n.tag == "input" && n.has_class("name"); }));
    FakeEvent esc("keydown");
    esc.with_key("Escape");
    fire(input, esc);
    EXPECT_EQ(host.count("rename_attachment"), 0u);
    EXPECT_TRUE(find_all(view(), [](const VNode& n) { return n.tag == "input"; }).empty());
    click(only_button(view(), DT::rename));
    FakeEvent typed("input");
    typed.with_value("b.txt");
    // Typing and Enter are fired on separate drawings, so the new name has to be kept by the pane
    // between them and not by the element.
    fire(only(find_all(view(), [](const VNode& n) { return n.tag == "input"; })), typed);
    FakeEvent enter("keydown");
    enter.with_key("Enter");
    fire(only(find_all(view(), [](const VNode& n) { return n.tag == "input"; })), enter);
    EXPECT_EQ(host.pending("rename_attachment").args.dump(), R"({"id":"e1","name":"a.txt","new_name":"b.txt"})");
    // The owner is told through on_changed about the finished rename, once.
    host.reply("rename_attachment", Json());
    EXPECT_EQ(changed, 1);
}

// The flag says whether the key is encrypted. If so, the password field stays and is labelled as
// the passphrase; if not, it is hidden. A user name is judged by being empty: "" is hidden, "git"
// is shown.
TEST(SshEntries, HideThePasswordUnlessTheKeyIsEncryptedAndAnEmptyUserName)
{
    FieldView pw{"Password", std::nullopt, true};
    FieldView user{"UserName", std::string(), false};
    FieldView named{"UserName", std::string("git"), false};
    EXPECT_TRUE(hidden_for_key(pw, false));
    EXPECT_FALSE(hidden_for_key(pw, true));
    EXPECT_TRUE(hidden_for_key(user, true));
    EXPECT_FALSE(hidden_for_key(named, false));
    EXPECT_EQ(field_label("Password", true), DT::passphrase);
    EXPECT_EQ(field_label("Password", false), "Password");
    EXPECT_EQ(field_label("UserName", false), DT::user_name);
}

struct AppFixture : ::testing::Test {
    FakeHost host;
    App app{host};
    VNode view() { return fragment(app.render()); }
    // Brings the app to a locked vault with its start-up calls answered. The version and build
    // given here turn up again in the footer and the About text, so changing them breaks those
    // tests.
    void mount_locked()
    {
        app.mount();
        host.reply("credential_import_pending", Json(false));
        host.reply("app_info", parse(R"({"name":"Tarnwick","version":"1.1.2","kdbxmill_version":"0.9","build_id":"b1",
                                          "os":"linux","quick_unlock_name":"your login password"})"));
        host.reply("vault_status", parse(R"({"open":false})"));
    }
};

// Permission starts out false, is given by a window shown with the cause "owner", and is taken
// back by the lock event. A window shown by the program leaves it as it was.
TEST_F(AppFixture, OnlyTheOwnerShowingTheWindowAllowsQuickUnlock)
{
    mount_locked();
    EXPECT_FALSE(app.may_unlock());
    host.emit("window-shown", parse(R"({"cause":"program"})"));
    EXPECT_FALSE(app.may_unlock());
    host.emit("window-shown", parse(R"({"cause":"owner"})"));
    EXPECT_TRUE(app.may_unlock());
    host.emit("vault-locked");
    EXPECT_FALSE(app.may_unlock());
}

TEST_F(AppFixture, TheFrameWhileLockedAndTheMenuStateSentOnce)
{
    mount_locked();
    VNode v = view();
    EXPECT_EQ(only(by_tag(v, "h1")).all_text(), app_text::product);
    EXPECT_TRUE(buttons(v, app_text::lock).empty());
    EXPECT_EQ(only_button(v, app_text::settings).tag, "button");
    EXPECT_EQ(only(by_tag(v, "footer")).children[0].text, "Tarnwick 1.1.2 (b1), kdbxmill 0.9 · ");
    // Nothing changed since the first drawing, so this second one must not send the menu state
    // again. The count of one below depends on both drawings.
    view();
    EXPECT_EQ(host.count("menu_state"), 1u);
    EXPECT_EQ(host.calls("menu_state")[0]->args.dump(),
              R"({"state":{"unlocked":false,"dialog_open":false,"searching":false,"can_sync_now":false}})");
}

TEST_F(AppFixture, TheOpenScreensCallsGoOutBesideTheStatusAndAreDroppedWhenItSaysOpen)
{
    app.mount();
    // Before the status is answered, the open screen already asks for its recents.
    EXPECT_TRUE(host.has_pending("vault_status"));
    EXPECT_TRUE(host.has_pending("recent_databases"));
    // The answer about recent databases leads on to an unlock_state call. This chain runs without
    // waiting for vault_status, which is answered two lines later.
    host.reply("recent_databases", parse(R"([{"path":"/d/family.kdbx"}])"));
    EXPECT_TRUE(host.has_pending("unlock_state"));
    host.reply("vault_status", parse(R"({"open":false})"));
    EXPECT_EQ(only(by_tag(view(), "h2")).all_text(), "family.kdbx");
    // A status of "not open" keeps the screen already at work: its recents are not asked for a
    // second time.
    EXPECT_EQ(host.count("recent_databases"), 1u);

    // A second window starts over an open vault: the screen is dropped, and its late answers with it.
    FakeHost other;
    App second{other};
    second.mount();
    other.reply("vault_status", parse(R"({"open":true,"name":"F","path":"/d/f.kdbx","recycle_bin":true})"));
    other.reply("recent_databases", parse(R"([{"path":"/d/family.kdbx"}])"));
    // In the first app the recents led to an unlock_state call. Here the status has already said
    // open, so the same answer has no screen left to act on it.
    EXPECT_FALSE(other.has_pending("unlock_state"));
    EXPECT_TRUE(by_class(fragment(second.render()), "unlock-current").empty());
    EXPECT_EQ(by_class(view(), "unlock-current").size(), 1u);
}

TEST_F(AppFixture, SyncEventsOfOtherDatabasesAndOlderRepliesAreIgnored)
{
    app.mount();
    host.reply("vault_status", parse(R"({"open":true,"name":"F","path":"/d/f.kdbx","recycle_bin":true})"));
    // The path differs from the open vault's, so the indicator stays "off" instead of showing the
    // other database's error.
    host.emit("sync-status", parse(R"({"path":"/d/other.kdbx","state":"error","message":"x"})"));
    VNode v = view();
    EXPECT_EQ(attr(only(by_class(v, "sync-indicator")), "data-state"), "off");
    host.emit("sync-status", parse(R"({"path":"/d/f.kdbx","state":"syncing"})"));
    // The plain answer "idle" arrives after the event that said "syncing" and must not overwrite
    // it, since the event is the newer news.
    host.reply("sync_status", parse(R"({"state":"idle"})"));
    EXPECT_EQ(attr(only(by_class(view(), "sync-indicator")), "data-state"), "syncing");
    click(only_button(view(), app_text::lock));
    host.reply("vault_lock", Json());
    v = view();
    EXPECT_TRUE(by_class(v, "sync-indicator").empty());
    EXPECT_FALSE(app.model().state().unlocked);
}

// What the browser tells the menus (a search under way, the selected entry) reaches them from the
// drawing that shows it: the page is not drawn a second time for it.
TEST_F(AppFixture, ASearchIsDrawnOnceAndTheMenusAreToldOfItFromThatDrawing)
{
    app.mount();
    host.reply("vault_status", parse(R"({"open":true,"name":"F","path":"/d/f.kdbx","recycle_bin":true})"));
    host.reply_all("config_get", parse(R"({"settings":{"entry_sort":"title"}})"));
    host.reply_all("tree", parse(R"({"id":"root","name":"Root","entry_count":1,"children":[]})"));
    host.reply_all("entries", parse(R"([{"id":"e1","group_id":"root","title":"Bank"}])"));
    view();
    // Both counters are read after a first drawing, so the menu state sent for the opened vault is
    // not counted as part of the search.
    const std::size_t told = host.count("menu_state");
    const int renders = host.renders;
    type_into(only(by_tag(view(), "input")), "ba");
    view();
    // view() runs twice after the counters were read, yet the host may count one render, the one
    // asked for by the keystroke. Telling the menus must not ask for another.
    EXPECT_EQ(host.renders, renders + 1) << "the keystroke's own drawing only";
    ASSERT_EQ(host.count("menu_state"), told + 1);
    EXPECT_EQ(host.calls("menu_state").back()->args.find("state")->find("searching")->dump(), "true");
}

TEST_F(AppFixture, AboutShowsTheNoticesOrItsFailure)
{
    mount_locked();
    host.emit("menu-action", Json("about"));
    VNode v = view();
    const VNode& dialog = only(by_role(v, "dialog"));
    EXPECT_EQ(attr(dialog, "aria-label"), app_text::about_title);
    // No notices are available in this test, so the dialog shows the failure text. The version
    // line beside it still appears, as it comes from app_info.
    EXPECT_EQ(only(by_role(dialog, "alert")).all_text(), app_text::notices_failed);
    EXPECT_EQ(by_tag(dialog, "p")[0]->all_text(), "Version 1.1.2, build b1, kdbxmill 0.9.");
    EXPECT_TRUE(app.model().state().dialog_open);
    click(only_button(v, app_text::close));
    EXPECT_TRUE(by_role(view(), "dialog").empty());
    EXPECT_FALSE(app.model().state().dialog_open);
}

// The form is dirty, so the first Escape raises the question and the second takes it away again
// without closing. The press is also stopped from travelling further, so that it does not reach
// handlers outside the dialog.
TEST(ModalFrame, DirtyFormsAskBeforeClosing)
{
    FakeHost host;
    Modal modal(host, nullptr);
    int closed = 0, saved = 0;
    ModalProps props{"Edit", [&] { ++closed; }, [&] { ++saved; }, true, false};
    FakeEvent esc("keydown");
    esc.with_key("Escape");
    fire(modal.render(props, {}), esc);
    EXPECT_TRUE(esc.propagation_stopped);
    VNode v = modal.render(props, {});
    EXPECT_EQ(only(by_role(v, "alertdialog")).children[0].all_text(), modal_text::unsaved);
    FakeEvent esc2("keydown");
    esc2.with_key("Escape");
    fire(v, esc2);
    EXPECT_TRUE(by_role(modal.render(props, {}), "alertdialog").empty());
    EXPECT_EQ(closed, 0);
    FakeEvent enter_in_input("keydown");
    // Enter saves or not by the element it was pressed in: in an INPUT it leaves saved at 0, on a
    // DIV it raises it to 1.
    enter_in_input.with_key("Enter").with_tag("INPUT");
    fire(modal.render(props, {}), enter_in_input);
    EXPECT_EQ(saved, 0);
    FakeEvent enter("keydown");
    enter.with_key("Enter").with_tag("DIV");
    fire(modal.render(props, {}), enter);
    EXPECT_EQ(saved, 1);
    // A press inside the dialog that ends on the backdrop does not close it.
    VNode b = modal.render(ModalProps{"Edit", [&] { ++closed; }, nullptr, false, false}, {});
    FakeEvent press("mousedown");
    // off_self makes the press come from an element inside and not from the backdrop. The click
    // that follows is then ignored, while a press and a click both on the backdrop close this
    // unchanged form at once.
    press.off_self();
    fire(b, press);
    fire(b, "click");
    EXPECT_EQ(closed, 0);
    fire(b, "mousedown");
    fire(b, "click");
    EXPECT_EQ(closed, 1);
}

} // namespace
} // namespace tarnwick::ui
