/*
 * Checks the read-only commands tree, entries and search against a small vault with known groups,
 * and against long generated lists. Most tests send JSON arguments through the app and compare the
 * parsed reply with expected rows. One test instead rebuilds the rows straight from the open
 * database after each of several changes, so a reply that has drifted from the stored data shows
 * up as a difference. The group ids sent as arguments come from the database before it is handed
 * to the app, or from an earlier reply.
 */
#include "commands/browse_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"
#include "vault/view/entry_summary.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::ordered_json;
using testing::OpenVaultApp;
using namespace kdbxmill;

// Without a user the field is left out altogether, which is what makes the reply's username null.
// The user name is stored protected, so the tests that read or search it also cover protected
// values. Empty notes add no field either.
void add_entry(const GroupMut& group, std::string_view title, std::optional<std::string_view> user = std::nullopt,
               std::string_view notes = "")
{
    const EntryMut entry = group.add_entry();
    entry->fields.insert_or_assign("Title", Value::make_unprotected(std::string(title)));
    if (user)
        entry->fields.insert_or_assign("UserName", Value::make_protected(SecretText(*user)));
    if (!notes.empty())
        entry->fields.insert_or_assign("Notes", Value::make_unprotected(std::string(notes)));
}

// Root > Work (First, apple with a user, Apple without, Banana noted "bar"), Bin (FooBar), Empty > Inner.
struct Browsing {
    Browsing()
    {
        // The order in which the groups are added is the order the tree test indexes by: Work is
        // child 0, Bin child 1 and Empty child 2. The database has to be complete, recycle bin
        // included, before the app is made from it on the last line.
        Database db = tarnwick::testing::small_database("First");
        const GroupMut work = *db.group_mut(tarnwick::testing::work_group(db));
        add_entry(work, "apple", "bob");
        add_entry(work, "Apple");
        add_entry(work, "Foo Banana", std::nullopt, "bar");
        const GroupMut bin = db.root_group_mut().add_group();
        bin->name = "Bin";
        add_entry(bin, "FooBar");
        db.meta.recycle_bin_uuid = bin.id();
        const GroupMut empty = db.root_group_mut().add_group();
        empty->name = "Empty";
        empty.add_group()->name = "Inner";
        work_id = tarnwick::testing::work_group(db).to_string();
        app = std::make_unique<OpenVaultApp>(db);
    }
    // Gives the titles in reply order, so comparing the result checks the sorting as well as the
    // selection. It expects a bare array of rows and therefore doesn't suit a windowed request,
    // whose reply is an object.
    std::vector<std::string> titles(std::string_view name, const ordered_json& args)
    {
        std::vector<std::string> out;
        for (const auto& row : ordered_json::parse(app->answer(name, args.dump())))
            out.push_back(row["title"]);
        return out;
    }
    std::string work_id;
    std::unique_ptr<OpenVaultApp> app;
};

TEST(BrowseCommands, EachAnswersThatTheVaultIsLockedWithNoneOpen)
{
    Browsing b;
    ASSERT_TRUE(b.app->call("vault_lock").ok);
    // The arguments are well formed for each command, so the locked vault is the one reason left
    // to refuse them.
    for (const auto& [name, args] : {std::pair{"tree", "{}"}, std::pair{"entries", R"({"group":"x"})"},
                                     std::pair{"search", R"({"query":"x"})"}}) {
        const auto result = b.app->call(name, args);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "the vault is locked") << name;
    }
}

TEST(BrowseCommands, TreeNestsEveryGroupInStoredOrderWithItsCounts)
{
    Browsing b;
    const ordered_json root = ordered_json::parse(b.app->answer("tree"));
    std::vector<std::string> keys;
    // ordered_json keeps the keys as they came in the text, so this pins their order and not just
    // their presence.
    for (const auto& [key, value] : root.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "notes", "icon", "entry_count", "is_recycle_bin",
                                              "children"}));
    EXPECT_EQ(root["name"], "Root");
    // The count covers a group's own entries and not those of its subgroups: Root answers 0
    // although Work below it holds 4, First and the three added ones.
    EXPECT_EQ(root["entry_count"], 0);
    ASSERT_EQ(root["children"].size(), 3u);
    EXPECT_EQ(root["children"][0]["name"], "Work");
    EXPECT_EQ(root["children"][0]["id"], b.work_id);
    EXPECT_EQ(root["children"][0]["entry_count"], 4);
    EXPECT_EQ(root["children"][1]["is_recycle_bin"], true);
    EXPECT_EQ(root["children"][0]["is_recycle_bin"], false);
    EXPECT_EQ(root["children"][2]["entry_count"], 0);
    EXPECT_EQ(root["children"][2]["children"][0]["name"], "Inner");
    // A group without subgroups answers an empty array, not null and not a missing key, so a
    // reader can walk the tree without a special case for leaves.
    EXPECT_EQ(root["children"][2]["children"][0]["children"], ordered_json::array());
}

TEST(BrowseCommands, EntriesTakeTheGroupIdInEveryFormAndSortByTitle)
{
    Browsing b;
    std::string hex = b.work_id;
    std::erase(hex, '-');
    std::string upper = b.work_id;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The same id is written five ways: 36 characters with hyphens, the 32 hex digits alone, upper
    // case, in braces and with the URN prefix. Each has to reach the same group.
    for (const std::string& form : {b.work_id, hex, upper, "{" + b.work_id + "}", "urn:uuid:" + b.work_id}) {
        SCOPED_TRACE(form);
        // apple and Apple compare equal by title; the one without a user name comes first.
        EXPECT_EQ(b.titles("entries", {{"group", form}}),
                  (std::vector<std::string>{"Apple", "apple", "First", "Foo Banana"}));
    }
    // Row 1 is apple, the one with a user name. Its id, icon and times are copied from the reply
    // itself, so for those four the comparison proves the key and its place but not the value.
    // Comparing the dumped text makes the key order count.
    const auto row = ordered_json::parse(b.app->answer("entries", ordered_json{{"group", b.work_id}}.dump()))[1];
    EXPECT_EQ(row.dump(), ordered_json({{"id", row["id"]}, {"group_id", b.work_id}, {"title", "apple"},
                                        {"username", "bob"}, {"url", nullptr}, {"icon", row["icon"]},
                                        {"tags", ordered_json::array()}, {"expired", false}, {"has_totp", false},
                                        {"has_password", false}, {"has_passkey", false}, {"created", row["created"]},
                                        {"modified", row["modified"]}})
                              .dump());
}

TEST(BrowseCommands, EntriesOfNoGroupAreNotFound)
{
    Browsing b;
    // In turn: nothing, a group's name, a well-formed id that no group has, a prefix with no id,
    // an opening brace without its partner, and one digit too many. Malformed and unknown ids get
    // the same answer, so a caller can't tell them apart.
    const std::string forms[] = {"", "work", "00000000-0000-0000-0000-000000000001", "urn:uuid:",
                                 "{" + b.work_id, b.work_id + "0"};
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        const auto result = b.app->call("entries", ordered_json{{"group", form}}.dump());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "not found");
    }
}

TEST(BrowseCommands, SearchNeedsEveryWordOutsideTheRecycleBin)
{
    Browsing b;
    struct Case {
        std::string query;
        std::vector<std::string> titles;
    };
    // A query without words finds nothing rather than everything. "Foo  BAR" matches across
    // fields, Foo in the title and bar in the notes, with case and the double space ignored. The
    // recycled FooBar would fit "foo", "Foo  BAR" and "foobar", and its absence from all three
    // shows that the bin is left out.
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"Foo  BAR", {"Foo Banana"}},
        {"foo", {"Foo Banana"}},
        {"APPLE", {"Apple", "apple"}},
        {"bob", {"apple"}},
        {"foobar", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(b.titles("search", {{"query", c.query}}), c.titles);
    }
}

// A NUL byte does not end the arguments: what follows the document is refused, whatever it is.
TEST(BrowseCommands, ASearchWithTextAfterANulByteIsRefused)
{
    Browsing b;
    // The same query without the NUL succeeds, so the refusals below come from the added bytes
    // alone.
    EXPECT_EQ(b.titles("search", {{"query", "First"}}), (std::vector<std::string>{"First"}));
    using namespace std::string_literals;
    // The document is 17 bytes long, so the first two cases report byte 17. In the third a space
    // precedes the NUL; it passes as ordinary white space and the error moves to byte 18.
    for (const std::string& args : {R"({"query":"First"})"s + '\0', R"({"query":"First"})"s + '\0' + "{]x",
                                    R"({"query":"First"} )"s + '\0' + " "}) {
        SCOPED_TRACE(args);
        const auto result = b.app->call("search", args);
        EXPECT_FALSE(result.ok) << result.json;
        EXPECT_EQ(result.error, fmt::format("invalid args `query` for command `search`: invalid JSON at byte {}",
                                            args.find('\0')));
    }
}

// The rows the plain way: the summaries of the group's own list built afresh and sorted, in the
// reply's form.
ordered_json plain_entries(AppState& state, const std::string& group, vault::EntrySort sort)
{
    // The database is read directly here, not through a command, so the mutex has to be held for
    // as long as db and the entries are in use. It is released on return, before the next command
    // runs. The group must be the id of an existing group, since the lookups are dereferenced
    // unchecked.
    const std::lock_guard lock(state.vault.mutex);
    const Database& db = state.vault.vault->database();
    std::vector<vault::EntrySummary> rows;
    for (const EntryId id : (**db.group(GroupId{*Uuid::parse(group)})).entries)
        rows.push_back(vault::entry_summary(*db.entry(id), db.clock().now()));
    vault::sort_summaries(rows, sort);
    ordered_json out = ordered_json::array();
    // Unset optional values become explicit nulls, so each row has all 13 keys whatever the entry
    // holds.
    for (const vault::EntrySummary& row : rows)
        out.push_back({{"id", row.id}, {"group_id", row.group_id}, {"title", row.title},
                       {"username", row.username ? ordered_json(*row.username) : nullptr},
                       {"url", row.url ? ordered_json(*row.url) : nullptr},
                       {"icon", row.icon ? ordered_json(*row.icon) : nullptr}, {"tags", row.tags},
                       {"expired", row.expired}, {"has_totp", row.has_totp}, {"has_password", row.has_password},
                       {"has_passkey", row.has_passkey},
                       {"created", row.created ? ordered_json(*row.created) : nullptr},
                       {"modified", row.modified ? ordered_json(*row.modified) : nullptr}});
    return out;
}

// Lists a group before its children and goes down every branch, so the root, the recycle bin and
// nested groups are all covered.
void collect_groups(const ordered_json& node, std::vector<std::string>& ids)
{
    ids.push_back(node["id"]);
    for (const ordered_json& child : node["children"])
        collect_groups(child, ids);
}

// Every group in every order: the reply, written from the vault's index, is the plain rows.
void expect_entries_as_plain(OpenVaultApp& app)
{
    std::vector<std::string> groups;
    collect_groups(ordered_json::parse(app.answer("tree")), groups);
    for (const vault::EntrySort sort : {vault::EntrySort::Title, vault::EntrySort::Created, vault::EntrySort::Modified}) {
        // The sort order is a setting and not an argument of the command, so it is changed in the
        // app's config before the requests. It isn't put back: after this helper returns, the app
        // stays sorted by Modified.
        app.state().config.with([&](config::Config& c) { c.settings.entry_sort = sort; });
        for (const std::string& group : groups) {
            SCOPED_TRACE(::testing::Message() << group << " sort " << static_cast<int>(sort));
            EXPECT_EQ(ordered_json::parse(app.answer("entries", ordered_json{{"group", group}}.dump())),
                      plain_entries(app.state(), group, sort));
        }
    }
}

// The entries were made within the same second, so they tie in both times; apple and Apple tie
// in the title. The changes move rows in each order, into the recycle bin and between groups.
TEST(BrowseCommands, EntriesAnswerThePlainRowsAfterEveryKindOfChange)
{
    Browsing b;
    // These rows are fetched before the helper changes the sort order, so the indices below follow
    // the title order: 0 is Apple, 1 is apple, 2 is First. Only their ids are used later, and
    // those stay valid as the entries change and move.
    const ordered_json work = ordered_json::parse(b.app->answer("entries", ordered_json{{"group", b.work_id}}.dump()));
    const ordered_json tree = ordered_json::parse(b.app->answer("tree"));
    const std::string empty_id = tree["children"][2]["id"];
    expect_entries_as_plain(*b.app);

    // Without this step the edits would fall in the same second as the creation, and the order by
    // Modified would have only ties to sort.
    b.app->clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(b.app->call("update_entry", ordered_json{{"id", work[2]["id"]}, {"edit", {{"title", "Zed"}}}}.dump()).ok);
    expect_entries_as_plain(*b.app);
    ASSERT_TRUE(b.app->call("delete_entry", ordered_json{{"id", work[0]["id"]}}.dump()).ok);
    expect_entries_as_plain(*b.app);
    ASSERT_TRUE(b.app->call("move_entry", ordered_json{{"id", work[1]["id"]}, {"to", empty_id}}.dump()).ok);
    expect_entries_as_plain(*b.app);
    // By now the group holds the entry moved in just before, so this moves a filled group and the
    // rows must still be found under its unchanged id.
    ASSERT_TRUE(b.app->call("move_group", ordered_json{{"id", empty_id}, {"to", b.work_id}}.dump()).ok);
    expect_entries_as_plain(*b.app);
}

// Long lists are written into one reply sized in advance: every row comes once, in order, whole.
TEST(BrowseCommands, LongListsAnswerEveryRowInOrder)
{
    Database db = tarnwick::testing::small_database("First");
    const GroupMut many = db.root_group_mut().add_group();
    many->name = "Many";
    const std::string many_id = many.id().to_string();
    // Added from 599 down, so the stored order is the reverse of the expected one and only sorting
    // can put it right. The padding to three digits makes text order equal number order; unpadded,
    // "Many 10" would sort before "Many 2".
    for (int n = 599; n >= 0; --n)
        add_entry(many, fmt::format("Many {:03}", n), fmt::format("user{}", n));
    OpenVaultApp app(db);
    const ordered_json listed = ordered_json::parse(app.answer("entries", ordered_json{{"group", many_id}}.dump()));
    const ordered_json found = ordered_json::parse(app.answer("search", R"({"query": "many"})"));
    // A shorter list has to stop the test here, since indexing a constant JSON array past its end
    // is undefined.
    ASSERT_EQ(listed.size(), 600u);
    // Every entry in the group matches the query and First doesn't, so search must give the same
    // rows in the same order as the group's list.
    EXPECT_EQ(found, listed);
    for (int n = 0; n < 600; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(listed[static_cast<std::size_t>(n)]["title"], fmt::format("Many {:03}", n));
        EXPECT_EQ(listed[static_cast<std::size_t>(n)]["username"], fmt::format("user{}", n));
        EXPECT_EQ(listed[static_cast<std::size_t>(n)].size(), 13u);
    }
}

// A list that shows the rows in view asks for windows of them: each names the whole list's size
// and where its rows start, for a group and a search alike.
TEST(BrowseCommands, AWindowOfTheRowsNamesTheTotalAndItsFirstRow)
{
    Database db = tarnwick::testing::small_database("First");
    const GroupMut many = db.root_group_mut().add_group();
    const std::string many_id = many.id().to_string();
    for (int n = 249; n >= 0; --n)
        add_entry(many, fmt::format("Many {:03}", n));
    OpenVaultApp app(db);
    // Asked for without a window, the reply is the plain array of rows. It serves as the reference
    // from which each expected window is cut.
    const ordered_json all = ordered_json::parse(app.answer("entries", ordered_json{{"group", many_id}}.dump()));
    ASSERT_EQ(all.size(), 250u);
    struct Case {
        ordered_json window;
        // What the reply should hold, not what was asked for. A start past the end is brought back
        // to the total, so 9000 becomes 250, and the count is cut to what is left: 100 rows from
        // 200 on become 250 - 200 = 50.
        std::size_t first, count;
    };
    const Case cases[] = {
        {{{"first", 0}, {"count", 100}}, 0, 100},
        {{{"first", 200}, {"count", 100}}, 200, 50},  // the last window is short
        {{{"first", 249}, {"count", 1}}, 249, 1},
        {{{"first", 250}, {"count", 10}}, 250, 0},    // past the end: no rows, the total still
        {{{"first", 9000}, {"count", 10}}, 250, 0},
        {{{"first", 10}, {"count", 0}}, 10, 0},
        {{{"count", 3}}, 0, 3},
        {{{"first", 240}}, 240, 10},                  // to the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.dump());
        for (const auto& [command, base] : {std::pair{"entries", ordered_json{{"group", many_id}}},
                                            std::pair{"search", ordered_json{{"query", "many"}}}}) {
            SCOPED_TRACE(command);
            ordered_json args = base;
            args.update(c.window);
            const ordered_json reply = ordered_json::parse(app.answer(command, args.dump()));
            EXPECT_EQ(reply["total"], 250);
            EXPECT_EQ(reply["first"], c.first);
            // Building from a pair of iterators copies that stretch into a new array. With a count
            // of 0 both are equal and the result is an empty array, which is what the reply must
            // hold as well.
            const ordered_json expected(all.begin() + static_cast<std::ptrdiff_t>(c.first),
                                        all.begin() + static_cast<std::ptrdiff_t>(c.first + c.count));
            EXPECT_EQ(reply["rows"], expected);
        }
    }
    // Negative, fractional and quoted numbers are refused rather than clamped or converted, unlike
    // a start that is merely too large.
    for (const char* bad : {R"({"first": -1, "count": 5})", R"({"first": 1.5})", R"({"count": "10"})"}) {
        SCOPED_TRACE(bad);
        ordered_json args = ordered_json::parse(bad);
        // The query has to be there, or its absence could be the reason for the refusal.
        args["query"] = "many";
        const auto result = app.call("search", args.dump());
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("invalid args"), std::string::npos) << result.error;
    }
}

}  // namespace
}  // namespace tarnwick::app
