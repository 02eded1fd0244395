// The entry list builds the rows in view and a margin: which rows, where the keys go, and that
// the rows not built still count, stay selected and come back when scrolled to.
#include "screens/browser/browser.hpp"
#include "screens/browser/entry_list.hpp"
#include "screens/browser/list_window.hpp"
#include "screens/browser/texts.hpp"
#include "support/forms.hpp"
#include "support/reporter.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui {
namespace {

using namespace testing;

constexpr ListViewport ten_rows{0, 520, 52}; // ten rows of 52 pixels in view

TEST(ListWindow, TheRowsInViewFollowTheOffset)
{
    struct Case {
        ListViewport view;
        std::size_t count;
        RowRange shown;
    } cases[] = {
        {ten_rows, 10000, {0, 10}},
        {{1040.5, 520, 52}, 10000, {20, 31}}, // a row cut at each edge counts
        {{0, 520, 52}, 4, {0, 4}},
        {{1e9, 520, 52}, 100, {90, 100}}, // measured before the list got shorter
        {{0, 520, 52}, 0, {0, 0}},
        {{0, 0, 0}, 10000, {0, 24}}, // not measured yet, or hidden: the assumed window
    };
    for (const auto& c : cases)
        EXPECT_EQ(visible_rows(c.view, c.count), c.shown) << c.view.scroll_top << " " << c.count;
}

TEST(ListWindow, TheRowsBuiltKeepAMarginAndAreKeptWhileTheViewStaysInside)
{
    const RowRange first = rows_to_build(ten_rows, 10000, {});
    EXPECT_EQ(first, (RowRange{0, 20}));
    const RowRange deep = rows_to_build({1040, 520, 52}, 10000, first);
    EXPECT_EQ(deep, (RowRange{10, 40}));
    // A few rows further the rows built still cover the view with some to spare.
    EXPECT_EQ(rows_to_build({1100, 520, 52}, 10000, deep), deep);
    // Near the edge they are built again around the view.
    EXPECT_EQ(rows_to_build({1560, 520, 52}, 10000, deep), (RowRange{20, 50}));
    // A shorter list is never built past its end, and the end of the list is reached.
    EXPECT_EQ(rows_to_build({1560, 520, 52}, 5, deep), (RowRange{0, 5}));
    EXPECT_EQ(rows_to_build({520000, 520, 52}, 10000, deep), (RowRange{9980, 10000}));
}

TEST(ListWindow, KeysMoveByRowPageAndToEitherEnd)
{
    struct Case {
        const char* key;
        std::size_t from;
        std::optional<std::size_t> to;
    } cases[] = {
        {"ArrowDown", 0, 1},   {"ArrowDown", 9999, 9999}, {"ArrowUp", 5, 4},     {"ArrowUp", 0, 0},
        {"PageDown", 0, 10},   {"PageDown", 9995, 9999},  {"PageUp", 25, 15},    {"PageUp", 5, 0},
        {"Home", 4321, 0},     {"End", 3, 9999},          {"a", 3, std::nullopt}, {"Enter", 3, std::nullopt},
        {"ArrowDown", 20000, 9999}, // from a row of an older, longer list
    };
    for (const auto& c : cases)
        EXPECT_EQ(row_for_key(c.key, c.from, 10000, ten_rows), c.to) << c.key << " from " << c.from;
    EXPECT_EQ(row_for_key("End", 0, 0, ten_rows), std::nullopt);
}

TEST(ListWindow, ShowingARowScrollsTheLeast)
{
    const ListViewport at_20{1040, 520, 52};
    EXPECT_EQ(scroll_to_show(25, at_20), 1040);         // in view already
    EXPECT_EQ(scroll_to_show(5, at_20), 260);           // above: to the top of the view
    EXPECT_EQ(scroll_to_show(9999, at_20), 519480);     // below: to the bottom of the view
    EXPECT_EQ(scroll_to_show(30, at_20), 1040 + 52);    // the row just under the view
}

std::string many_rows(std::size_t n, const char* group = "root")
{
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            out += ",";
        out += R"({"id":"e)" + std::to_string(i) + R"(","group_id":")" + group + R"(","title":"Entry )" +
               std::to_string(i) + R"(","has_password":true})";
    }
    return out + "]";
}

struct LongList : ::testing::Test {
    FakeHost host;
    Reporter reporter;
    std::unique_ptr<Browser> browser;
    void SetUp() override
    {
        reporter.model.report_unlocked(true);
        browser = std::make_unique<Browser>(host, &reporter, true);
        host.reply("config_get", parse(R"({"settings":{"entry_sort":"title"}})"));
        host.reply("tree", parse(R"({"id":"root","name":"Root","entry_count":1000,"children":[
                                     {"id":"mail","name":"Mail","entry_count":3}]})"));
        answer_first_rows();
        view();
        host.run_frames();
        // The page measures the box once it is laid out: ten rows of 52 pixels in view.
        measure(0, "resize");
    }
    // The back end's answer to the list's first request: the whole list.
    virtual void answer_first_rows() { host.reply_all("entries", parse(many_rows(1000))); }
    VNode view() { return browser->render(); }
    const VNode& list(const VNode& v) { return only(by_class(v, "entry-list"), "entry list"); }
    void measure(double top, const char* type = "scroll")
    {
        FakeEvent e(type);
        e.with_box(top, 520, 52);
        fire(list(view()), e);
    }
    // The rows built, by their place in the whole list.
    static std::vector<std::string> places(const VNode& v)
    {
        std::vector<std::string> out;
        for (const VNode* row : by_role(v, "option"))
            out.push_back(attr(*row, "aria-posinset"));
        return out;
    }
    static const VNode* row_button(const VNode& v, std::string_view entry)
    {
        auto found = find_all(v, [&](const VNode& n) { return attr(n, "id") == entry_row_id(entry); });
        return found.empty() ? nullptr : found[0];
    }
    void press(std::string_view entry, std::string key)
    {
        VNode v = view();
        const VNode* b = row_button(v, entry);
        ASSERT_NE(b, nullptr) << entry << " is not built";
        FakeEvent e("keydown");
        e.with_key(std::move(key));
        fire(*b, e);
        EXPECT_TRUE(e.default_prevented);
    }
};

TEST_F(LongList, OnlyTheRowsInViewAndAMarginAreBuiltAndTheRestCount)
{
    VNode v = view();
    auto rows = by_role(v, "option");
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(attr(*rows[0], "aria-setsize"), "1000");
    EXPECT_EQ(attr(*rows[0], "aria-posinset"), "1");
    EXPECT_EQ(attr(list(v), "style"), "--above:0;--below:980");
    // Scrolled to the middle, the rows there are built, each knowing its place.
    measure(26000);
    v = view();
    auto deep = places(v);
    ASSERT_EQ(deep.size(), 30u);
    EXPECT_EQ(deep.front(), "491");
    EXPECT_EQ(deep.back(), "520");
    EXPECT_EQ(attr(list(v), "style"), "--above:490;--below:480");
    EXPECT_EQ(only(by_class(*row_button(v, "e500"), "title")).all_text(), "Entry 500");
    // And the end of the list is reached by scrolling.
    measure(1000 * 52 - 520);
    EXPECT_EQ(places(view()).back(), "1000");
}

TEST_F(LongList, ScrollingBuildsRowsOnlyNearTheEdgeOfThoseBuilt)
{
    host.renders = 0;
    measure(104); // two rows down: the rows built still cover the view
    EXPECT_EQ(host.renders, 0);
    measure(52 * 12);
    EXPECT_EQ(host.renders, 1);
}

TEST_F(LongList, TheSelectionStaysAcrossScrolling)
{
    click(*row_button(view(), "e3"));
    measure(40000);
    VNode far = view();
    EXPECT_EQ(row_button(far, "e3"), nullptr);
    EXPECT_TRUE(find_all(far, [](const VNode& n) { return attr(n, "aria-selected") == "true" && attr(n, "role") == "option"; }).empty());
    measure(0);
    VNode back = view();
    EXPECT_TRUE(row_button(back, "e3")->has_class("selected"));
    EXPECT_EQ(attr(*by_role(back, "option")[3], "aria-selected"), "true");
    EXPECT_EQ(host.calls("entry").back()->args.dump(), R"({"id":"e3"})");
}

TEST_F(LongList, KeysReachTheLastRowAndBackAndTheFocusFollows)
{
    const std::string pane = attr(only(by_class(view(), "browser")), "data-pane");
    press("e0", "End");
    host.run_frames();
    EXPECT_EQ(host.scrolled[std::string(entry_list_id)], 1000 * 52 - 520);
    EXPECT_EQ(host.focused, entry_row_id("e999"));
    measure(1000 * 52 - 520);
    VNode v = view();
    EXPECT_TRUE(row_button(v, "e999")->has_class("selected"));
    EXPECT_EQ(attr(*row_button(v, "e999"), "tabindex"), "0");
    // The keys select without leaving the list, also in a narrow window.
    EXPECT_EQ(attr(only(by_class(v, "browser")), "data-pane"), pane);
    press("e999", "ArrowUp");
    press("e998", "PageUp");
    host.run_frames();
    EXPECT_EQ(host.focused, entry_row_id("e988"));
    EXPECT_EQ(host.scrolled[std::string(entry_list_id)], 988 * 52); // just above the view
    press("e988", "Home");
    host.run_frames();
    EXPECT_EQ(host.scrolled[std::string(entry_list_id)], 0);
    EXPECT_EQ(host.focused, entry_row_id("e0"));
    EXPECT_TRUE(row_button(view(), "e0")->has_class("selected"));
}

TEST_F(LongList, AKeyBeforeTheLastOnesRowHasTheFocusGoesOnFromThatRow)
{
    // The second key reaches the button that still has the focus, before the first key's row is
    // drawn and focused.
    struct Case {
        const char* first;
        const char* second;
        const char* focused;
    } cases[] = {
        {"PageDown", "ArrowDown", "e11"},
        {"ArrowDown", "ArrowDown", "e2"},
        {"PageDown", "PageDown", "e20"},
    };
    for (const auto& c : cases) {
        press("e0", "Home");
        host.run_frames();
        measure(0);
        press("e0", c.first);
        press("e0", c.second);
        host.run_frames();
        EXPECT_EQ(host.focused, entry_row_id(c.focused)) << c.first << " then " << c.second;
    }
}

TEST_F(LongList, OneRowIsInTheTabOrder)
{
    auto tab_stops = [](const VNode& v) {
        return find_all(v, [](const VNode& n) { return attr(n, "tabindex") == "0"; });
    };
    // The first row in view while nothing is selected, else the selected row while it is built.
    measure(5200);
    EXPECT_EQ(attr(only(tab_stops(view())), "id"), entry_row_id("e100"));
    click(*row_button(view(), "e105"));
    EXPECT_EQ(attr(only(tab_stops(view())), "id"), entry_row_id("e105"));
    measure(30000);
    EXPECT_EQ(attr(only(tab_stops(view())), "id"), entry_row_id("e576"));
}

TEST_F(LongList, AnotherGroupsRowsStartAtTheTopAndAReloadKeepsTheOffset)
{
    measure(26000);
    host.emit("vault-changed");
    host.reply_all("tree", parse(R"({"id":"root","name":"Root","entry_count":1000,"children":[
                                     {"id":"mail","name":"Mail","entry_count":3}]})"));
    host.reply_all("entries", parse(many_rows(1000)));
    host.scrolled.clear();
    host.run_frames();
    EXPECT_EQ(places(view()).front(), "491");
    EXPECT_TRUE(host.scrolled.empty());
    VNode v = view();
    click(*find_all(v, [](const VNode& n) { return n.has_class("group"); })[1]);
    host.reply("entries", parse(many_rows(3, "mail")));
    EXPECT_EQ(places(view()), (std::vector<std::string>{"1", "2", "3"}));
    // A measure taken before the page scrolled back describes the old rows and is not used.
    measure(26000);
    host.run_frames();
    EXPECT_EQ(host.scrolled[std::string(entry_list_id)], 0);
}

TEST_F(LongList, TheNoteOfAnEmptyListMeasuresTheBoxForTheRowsThatComeNext)
{
    auto group = [&](std::size_t i) {
        VNode v = view();
        click(*find_all(v, [](const VNode& n) { return n.has_class("group"); })[i]);
    };
    auto note_measures = [&](double height) {
        FakeEvent e("resize");
        e.with_box(0, height, 0);
        fire(only(by_class(view(), "list-empty"), "the empty list's note"), e);
    };
    group(1);
    host.reply("entries", parse("[]"));
    // The box is five rows high now (the window got smaller while the list was empty); a note
    // hidden later (a narrow window showing another pane) measures nothing.
    note_measures(260);
    note_measures(0);
    group(0);
    host.reply("entries", parse(many_rows(1000)));
    // The rows in view and as many below, built for the box the note measured.
    EXPECT_EQ(places(view()).size(), 10u);
}

TEST_F(LongList, ADeepRowDragsAndOpensItsMenu)
{
    measure(40000);
    VNode v = view();
    FakeEvent start("dragstart");
    fire(*row_button(v, "e775"), start);
    EXPECT_EQ(start.data[std::string(browser_text::entry_drag_type)], "e775\nroot");
    EXPECT_EQ(start.drag_label, "Entry 775");
    FakeEvent menu("contextmenu");
    fire(*row_button(v, "e770"), menu);
    EXPECT_TRUE(menu.default_prevented);
    EXPECT_EQ(host.pending("show_context_menu").args.find("kind")->as_string(), "entry");
    EXPECT_TRUE(row_button(view(), "e770")->has_class("selected"));
}

// The back end's windows of a list of `total` rows: each waiting call gets the rows it asks for.
void answer_windows(FakeHost& host, std::size_t total, const char* command = "entries")
{
    const Json all = parse(many_rows(total));
    while (host.has_pending(command)) {
        Invocation& call = host.pending(command);
        const std::size_t first = static_cast<std::size_t>(call.args.find("first")->as_number());
        const std::size_t count = static_cast<std::size_t>(call.args.find("count")->as_number());
        Json rows = Json::array();
        for (std::size_t i = first; i < std::min(total, first + count); ++i)
            rows.push(all.items()[i]);
        host.settle(call, Settled{true, Json::object({{"total", static_cast<std::uint64_t>(total)},
                                                      {"first", static_cast<std::uint64_t>(first)},
                                                      {"rows", std::move(rows)}}),
                                  std::nullopt});
    }
}

// The list as the real back end answers it: the first window of rows, and the others as the list
// reaches them.
struct WindowedList : LongList {
    void SetUp() override
    {
        LongList::SetUp();
        host.run_frames();
    }
    void answer_first_rows() override { answer_windows(host, 1000); }
    std::vector<std::string> windows_asked()
    {
        std::vector<std::string> out;
        for (Invocation* call : host.calls("entries"))
            out.push_back(call->args.dump());
        return out;
    }
    std::size_t waiting(const VNode& v)
    {
        std::size_t n = 0;
        for (const VNode* row : by_role(v, "option"))
            n += row->has_class("waiting");
        return n;
    }
};

TEST_F(WindowedList, RowsComeInWindowsAsTheListReachesThem)
{
    EXPECT_EQ(windows_asked(), (std::vector<std::string>{R"({"group":"root","first":0,"count":200})"}));
    VNode v = view();
    EXPECT_EQ(by_role(v, "option").size(), 20u);
    EXPECT_EQ(waiting(v), 0u);
    EXPECT_EQ(attr(*by_role(v, "option")[0], "aria-setsize"), "1000");
    // Scrolled deep, the rows there stand in their places while their window comes, once.
    measure(26000);
    v = view();
    EXPECT_EQ(places(v).front(), "491");
    EXPECT_EQ(waiting(v), 30u);
    EXPECT_EQ(attr(*by_role(v, "option")[0], "aria-busy"), "true");
    host.run_frames();
    view();
    host.run_frames();
    EXPECT_EQ(host.calls("entries").size(), 2u);
    EXPECT_EQ(host.pending("entries").args.dump(), R"({"group":"root","first":400,"count":200})");
    answer_windows(host, 1000);
    v = view();
    EXPECT_EQ(waiting(v), 0u);
    EXPECT_EQ(only(by_class(*row_button(v, "e500"), "title")).all_text(), "Entry 500");
    // Rows that came stay: scrolling back asks for nothing.
    measure(0);
    view();
    host.run_frames();
    EXPECT_EQ(host.calls("entries").size(), 2u);
    // A window straddling two asks for both.
    measure(590 * 52);
    view();
    host.run_frames();
    std::vector<std::string> asked = windows_asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2], R"({"group":"root","first":600,"count":200})");
}

TEST_F(WindowedList, TheKeysReachARowWhoseWindowHasNotComeAndSelectItWhenItHas)
{
    press("e0", "End");
    host.run_frames();
    EXPECT_EQ(host.scrolled[std::string(entry_list_id)], 1000 * 52 - 520);
    // Until its window comes, the row's stand-in has the focus.
    EXPECT_EQ(host.focused, waiting_row_id(999));
    measure(1000 * 52 - 520);
    VNode v = view();
    EXPECT_EQ(places(v).back(), "1000");
    EXPECT_GT(waiting(v), 0u);
    host.run_frames();
    EXPECT_EQ(host.pending("entries").args.dump(), R"({"group":"root","first":800,"count":200})");
    // A second key on the stand-in, before the window has come, goes on from that row.
    const auto stand_in = find_all(v, [](const VNode& n) { return attr(n, "id") == waiting_row_id(999); });
    ASSERT_EQ(stand_in.size(), 1u);
    FakeEvent up("keydown");
    up.with_key("ArrowUp");
    fire(*stand_in[0], up);
    EXPECT_TRUE(up.default_prevented);
    host.run_frames();
    EXPECT_EQ(host.focused, waiting_row_id(998));
    answer_windows(host, 1000);
    view();
    host.run_frames();
    EXPECT_EQ(host.focused, entry_row_id("e998"));
    v = view();
    EXPECT_TRUE(row_button(v, "e998")->has_class("selected"));
    EXPECT_EQ(host.calls("entry").back()->args.dump(), R"({"id":"e998"})");
}

TEST_F(WindowedList, AChangeReadsTheRowsInViewAgainAndAListOfAnotherSizeStartsOver)
{
    measure(26000);
    view();
    host.run_frames();
    answer_windows(host, 1000);
    click(*row_button(view(), "e500"));
    // After a change the rows where the list stands come again, in one window.
    host.emit("vault-changed");
    host.reply_all("tree", parse(R"({"id":"root","name":"Root","entry_count":1000,"children":[]})"));
    EXPECT_EQ(host.pending("entries").args.dump(), R"({"group":"root","first":400,"count":200})");
    answer_windows(host, 1000);
    VNode v = view();
    EXPECT_EQ(waiting(v), 0u);
    EXPECT_TRUE(row_button(v, "e500")->has_class("selected"));
    // A window asked for before the list got longer finds it of another size: the list is read
    // again where it stands.
    measure(32000);
    view();
    host.run_frames();
    ASSERT_TRUE(host.has_pending("entries"));
    const std::size_t before = host.calls("entries").size();
    answer_windows(host, 1001);
    EXPECT_EQ(host.calls("entries").size(), before + 1);
    answer_windows(host, 1001);
    v = view();
    EXPECT_EQ(attr(*by_role(v, "option")[0], "aria-setsize"), "1001");
    host.run_frames();
    answer_windows(host, 1001);
    EXPECT_EQ(waiting(view()), 0u);
    // The selected entry's record stays at hand while its row's window is away.
    EXPECT_TRUE(host.console.empty());
}

TEST_F(WindowedList, ADeepRowThatCameDragsAndOpensItsMenu)
{
    measure(40000);
    view();
    host.run_frames();
    answer_windows(host, 1000);
    VNode v = view();
    FakeEvent start("dragstart");
    fire(*row_button(v, "e775"), start);
    EXPECT_EQ(start.data[std::string(browser_text::entry_drag_type)], "e775\nroot");
    FakeEvent menu("contextmenu");
    fire(*row_button(v, "e770"), menu);
    EXPECT_EQ(host.pending("show_context_menu").args.find("kind")->as_string(), "entry");
}

} // namespace
} // namespace tarnwick::ui
