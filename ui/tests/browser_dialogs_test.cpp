// The vault browser's new-SSH-key dialog and the entry list it keeps when nothing in it changed.
#include "screens/browser/browser.hpp"
#include "screens/browser/texts.hpp"
#include "screens/editor/texts.hpp"
#include "support/forms.hpp"
#include "support/reporter.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using namespace testing;
namespace ET = editor_text;

const char* rows = R"([{"id":"e1","group_id":"root","title":"Bank","has_password":true},
                       {"id":"e2","group_id":"root","title":"Mail","has_password":true}])";

struct ListFixture : ::testing::Test {
    FakeHost host;
    Reporter reporter;
    std::unique_ptr<Browser> browser;
    void SetUp() override
    {
        reporter.model.report_unlocked(true);
        browser = std::make_unique<Browser>(host, &reporter, true);
        host.reply("config_get", parse(R"({"settings":{"entry_sort":"title"}})"));
        host.reply("tree", parse(R"({"id":"root","name":"Root","entry_count":2,"children":[
                                     {"id":"bin","name":"Bin","is_recycle_bin":true}]})"));
        host.reply_all("entries", parse(rows));
    }
    VNode view() { return browser->render(); }
    const VNode& list(const VNode& v) { return only(by_class(v, "entry-list"), "entry list"); }
    // The list as built or as its stand-in, which carries only its key and memo.
    const VNode& drawn_list(const VNode& v)
    {
        return only(find_all(v, [](const VNode& n) { return n.key == "entry-list"; }), "entry list");
    }
};

TEST_F(ListFixture, AnUnchangedListIsSentAsItsStandInAndAChangeBuildsItAgain)
{
    VNode v = view();
    const VNode& full = list(v);
    EXPECT_FALSE(full.reuse);
    ASSERT_EQ(full.children.size(), 2u);
    std::string memo = full.memo;
    EXPECT_FALSE(memo.empty());
    // Drawn again from the same state, the page keeps its rows.
    host.drawn = {memo};
    VNode again = view();
    auto stand_in = find_all(again, [&](const VNode& n) { return n.memo == memo; });
    ASSERT_EQ(stand_in.size(), 1u);
    EXPECT_TRUE(stand_in[0]->reuse);
    EXPECT_EQ(stand_in[0]->key, "entry-list");
    EXPECT_TRUE(stand_in[0]->children.empty());
    // Selecting a row changes what the rows show.
    click(list(v).children.at(1).children.at(0));
    VNode selected = view();
    EXPECT_FALSE(list(selected).reuse);
    EXPECT_NE(list(selected).memo, memo);
    EXPECT_EQ(attr(list(selected).children[1], "aria-selected"), "true");
    // New entries for the same selection are another memo as well.
    host.drawn = {list(selected).memo};
    std::string before = list(selected).memo;
    host.emit("vault-changed");
    host.reply_all("tree", parse(R"({"id":"root","name":"Root","entry_count":2,"children":[]})"));
    host.reply_all("entries", parse(rows));
    EXPECT_NE(list(view()).memo, before);
}

TEST_F(ListFixture, RowsDrawnLastStayWhileTheReplyThatReplacesThemIsOnItsWay)
{
    click(drawn_list(view()).children.at(1).children.at(0));
    const std::string selected = drawn_list(view()).memo;
    host.drawn = {selected};
    // A search drops the selection; its answer has not come yet, so the rows drawn stay.
    type_into(only(by_tag(view(), "input")), "ba");
    VNode waiting = view();
    EXPECT_TRUE(drawn_list(waiting).reuse);
    EXPECT_EQ(drawn_list(waiting).memo, selected);
    host.reply("search", parse(R"([{"id":"e1","group_id":"root","title":"Bank","has_password":true}])"));
    VNode answered = view();
    EXPECT_FALSE(drawn_list(answered).reuse);
    ASSERT_EQ(drawn_list(answered).children.size(), 1u);
    EXPECT_EQ(attr(drawn_list(answered).children[0], "aria-selected"), "false");
    // A failed request shows what the state holds once it has failed.
    host.drawn = {drawn_list(answered).memo};
    type_into(only(by_tag(view(), "input")), "bank");
    EXPECT_TRUE(drawn_list(view()).reuse);
    host.reject("search", Rejection{Json("search failed")});
    EXPECT_EQ(only(by_role(view(), "alert")).all_text(), "search failed");
    // Rows that are no longer drawn are not asked for: the list is built.
    host.drawn.clear();
    type_into(only(by_tag(view(), "input")), "ban");
    EXPECT_FALSE(drawn_list(view()).reuse);
}

// The group tree is drawn again only for what it shows: the groups, the selected one, the one an
// entry is dragged over.
TEST_F(ListFixture, AnUnchangedGroupTreeIsSentAsItsStandIn)
{
    auto tree = [](const VNode& v) -> const VNode& {
        return only(find_all(v, [](const VNode& n) { return n.key == "group-tree"; }), "group tree");
    };
    VNode v = view();
    const std::string memo = tree(v).memo;
    ASSERT_FALSE(tree(v).reuse);
    ASSERT_FALSE(memo.empty());
    host.drawn = {memo};
    type_into(only(by_tag(view(), "input")), "ba");
    VNode searched = view();
    EXPECT_TRUE(tree(searched).reuse) << "a search leaves the tree as it was";
    EXPECT_TRUE(tree(searched).children.empty());
    EXPECT_EQ(tree(searched).memo, memo);

    FakeEvent over("dragover");
    over.data[std::string(browser_text::entry_drag_type)] = "e1\nroot";
    auto group_button = [](const VNode& in, const char* state) -> const VNode& {
        return *find_all(in, [&](const VNode& n) { return n.has_class("group") && n.has_class(state); }).at(0);
    };
    struct Case {
        const char* what;
        std::function<void(const VNode& drawn)> change;
    };
    const std::vector<Case> cases = {
        {"another group selected", [&](const VNode& drawn) { click(group_button(drawn, "bin")); }},
        {"an entry dragged over a group", [&](const VNode& drawn) { fire(group_button(drawn, "selected"), over); }},
        {"the groups read again", [&](const VNode&) {
             host.emit("vault-changed");
             host.reply_all("tree", parse(R"({"id":"root","name":"Root","entry_count":2,"children":[]})"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.drawn.clear();
        const VNode drawn = view();
        const std::string before = tree(drawn).memo;
        host.drawn = {before};
        c.change(drawn);
        VNode changed = view();
        EXPECT_FALSE(tree(changed).reuse);
        EXPECT_NE(tree(changed).memo, before);
        EXPECT_FALSE(tree(changed).children.empty());
    }
    // Another browser (after a lock and an unlock) draws its own tree.
    Browser other(host, &reporter, true);
    host.reply_all("tree", parse(R"({"id":"root","name":"Root","entry_count":2,"children":[]})"));
    EXPECT_NE(tree(other.render()).memo, tree(view()).memo);
}

TEST_F(ListFixture, TheNewSshKeyActionOpensTheDialogForTheSelectedGroup)
{
    view();
    host.emit("menu-action", Json("new-ssh-key"));
    EXPECT_EQ(browser->dialog(), Browser::Dialog::NewSshKey);
    VNode v = view();
    EXPECT_EQ(only(by_tag(only(by_role(v, "dialog")), "h2")).all_text(), ET::ssh_title);
    EXPECT_TRUE(reporter.menu_state().dialog_open);
    type_into(element(v, "k-title"), "Box");
    click(only(by_class(only(by_class(view(), "top")), "primary")));
    EXPECT_EQ(*host.pending("create_ssh_entry").args.find("group"), Json("root"));
    host.reply("create_ssh_entry", Json("k1"));
    EXPECT_EQ(browser->dialog(), Browser::Dialog::None);
    EXPECT_FALSE(reporter.menu_state().dialog_open);
    EXPECT_EQ(attr(list(view()).children.at(0), "aria-selected"), "false");
}

} // namespace
} // namespace tarnwick::ui
