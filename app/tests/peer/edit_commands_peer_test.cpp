// The vault's changing commands against KeePassXC: its command-line client lists and shows what
// our commands wrote, and a file it made takes our changes (and its own after ours) and still
// opens there with the same tree and fields.

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/path_guards.hpp"
#include "support/open_vault_app.hpp"
#include "support/process.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::ordered_json;
using testing::AppFixture;

// Drives our commands on a real database file and holds the outcome against keepassxc-cli, run as
// a child process that reads the password as its first input line and any further answers after
// it. our_listing walks the tree and entries replies into sorted lines plus path and id pairs, and
// their_listing returns the client's sorted lines for the same file. expect_same_fields then goes
// through those pairs and asks both sides for each entry's values. A listing has to be taken after
// the last change, because its paths are what the client is asked for.
kdbxmill::testing::ProcessResult keepassxc(std::vector<std::string> args, std::string_view password,
                                           std::string input = {})
{
    args.insert(args.begin(), "keepassxc-cli");
    return kdbxmill::testing::run_process(args, std::string(password) + "\n" + input, {"QT_QPA_PLATFORM=offscreen"});
}

// What a call answers, which must succeed.
ordered_json answer(AppFixture& app, std::string_view name, const ordered_json& args = ordered_json::object())
{
    const auto result = app.call(name, args.dump());
    // A failed call is recorded without ending the test. The null value returned then iterates as
    // empty but throws when converted to a string, so a step that needs an id from it stops there.
    EXPECT_TRUE(result.ok) << name << " " << args.dump() << ": " << result.error;
    return result.ok ? ordered_json::parse(result.json) : ordered_json();
}

// Both members hold full paths from the root, such as "Work/Bank". Group lines end in a slash and
// appear in lines alone; entries keeps the order of the walk, since just lines is sorted.
struct Listed {
    std::vector<std::string> lines;  // as "ls -R -f" prints them, sorted
    std::vector<std::pair<std::string, std::string>> entries;  // path, id
};

// Our own tree and entries views written the way "keepassxc-cli ls -R -f" lists a database.
void list_group(AppFixture& app, const ordered_json& group, const std::string& prefix, Listed& out)
{
    // The entries reply is asked for one group at a time; entries of subgroups come from the
    // recursion below.
    const ordered_json rows = answer(app, "entries", {{"group", group["id"]}});
    for (const auto& row : rows) {
        out.lines.push_back(prefix + row["title"].get<std::string>());
        out.entries.emplace_back(prefix + row["title"].get<std::string>(), row["id"]);
    }
    for (const auto& child : group["children"]) {
        // The path serves twice, as the group's own line and as the prefix of all below it: prefix
        // "Work/" and name "Mail" give "Work/Mail/", under which the entry Post becomes
        // "Work/Mail/Post".
        const std::string path = prefix + child["name"].get<std::string>() + "/";
        out.lines.push_back(path);
        list_group(app, child, path, out);
    }
    // A group with neither entries nor subgroups gets a marker line, as in "Work/Empty
    // inside/[empty]". The root has an empty prefix and gets none.
    if (rows.empty() && group["children"].empty() && !prefix.empty())
        out.lines.push_back(prefix + "[empty]");
}

Listed our_listing(AppFixture& app)
{
    Listed out;
    // The root starts with an empty prefix, so its name appears in no path, which matches the
    // paths the client prints and accepts.
    list_group(app, answer(app, "tree"), "", out);
    // Siblings may come in a different order on the two sides. Both lists are sorted by the same
    // byte comparison, so equal content compares equal while a doubled or lost line still shows.
    std::sort(out.lines.begin(), out.lines.end());
    return out;
}

std::vector<std::string> their_listing(const std::filesystem::path& file, std::string_view password)
{
    // The -q option silences the password prompt, so what is left to compare is the listing
    // itself.
    const auto listed = keepassxc({"ls", "-q", "-R", "-f", file.string()}, password);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<std::string> lines;
    std::string line;
    // A line is added when its newline arrives, so empty output gives no lines, not one empty
    // line.
    for (const char c : listed.out) {
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The entry's one-time code as KeePassXC computes it, and as totp answers it, read at one moment
// (once more when a period ended in between).
void expect_same_code(AppFixture& app, const std::string& id, const std::filesystem::path& file,
                      std::string_view password, const std::string& path)
{
    // The first attempt may straddle the end of a code period: ours is computed just before it,
    // theirs just after, and they differ. The second attempt sets the clock anew and is final, so
    // a real difference fails there and the loop ends after two rounds at most.
    for (int attempt = 0;; ++attempt) {
        // KeePassXC reads the real clock; ours stands still unless set.
        app.clock.set_wall(std::time(nullptr));
        const std::string ours = answer(app, "totp", {{"id", id}})["code"];
        const auto theirs = keepassxc({"show", "-q", "-t", file.string(), path}, password);
        EXPECT_EQ(theirs.exit_code, 0) << theirs.err;
        // The client ends the code with a newline, which is added to ours before comparing.
        if (theirs.out == ours + "\n" || attempt == 1) {
            EXPECT_EQ(theirs.out, ours + "\n");
            return;
        }
    }
}

// Every field of every entry as our entry view and secret give it, against "show -s -a" of each;
// the one-time code, which secret does not reveal, as both compute it.
void expect_same_fields(AppFixture& app, const Listed& listed, const std::filesystem::path& file,
                        std::string_view password)
{
    for (const auto& [path, id] : listed.entries) {
        SCOPED_TRACE(path);
        const ordered_json view = answer(app, "entry", {{"id", id}});
        if (view["has_totp"])
            expect_same_code(app, id, file, password, path);
        // The -s option makes the client print protected values in clear; without it they could
        // not be compared with what secret answers.
        std::vector<std::string> args = {"show", "-q", "-s"};
        std::string expected;
        for (const auto& field : view["fields"]) {
            const std::string name = field["name"];
            // The otp field holds the code's settings; it is left out of both the request and the
            // expected text.
            if (name == "otp")
                continue;
            // The client prints the requested attributes in the order asked, so request and
            // expectation grow in the same loop. Title "Post" followed by UserName "ann" asks for
            // "-a Title -a UserName" and expects "Post\nann\n".
            args.insert(args.end(), {"-a", name});
            // A protected value is fetched through secret, while the entry view supplies the
            // unprotected ones.
            expected += (field["protected"] ? answer(app, "secret", {{"id", id}, {"field", name}}).get<std::string>()
                                            : field["value"].get<std::string>()) +
                        "\n";
        }
        args.insert(args.end(), {file.string(), path});
        const auto shown = keepassxc(args, password);
        EXPECT_EQ(shown.exit_code, 0) << shown.err;
        // The whole output is compared as one text, so notes with line breaks in them need no
        // splitting.
        EXPECT_EQ(shown.out, expected);
    }
}

// The id of the entry listed under that path.
std::string id_at(const Listed& listed, std::string_view path)
{
    // The first match wins. With no match the test is marked failed and the empty string returned,
    // so the caller carries on with an id that names nothing.
    for (const auto& [p, id] : listed.entries)
        if (p == path)
            return id;
    ADD_FAILURE() << "no entry " << path;
    return "";
}

std::string group_id(AppFixture& app, std::string_view name)
{
    // The reply is kept in a variable because the loop refers to a part of it; looping over a
    // member of the temporary reply would leave that reference dangling.
    const ordered_json tree = answer(app, "tree");
    // Looks at the root's direct children, so a group that has been moved into another one is not
    // found.
    for (const auto& child : tree["children"])
        if (child["name"] == name)
            return child["id"];
    ADD_FAILURE() << "no group " << name;
    return "";
}

// A missing client counts as a failure, not as a skipped test, so a machine without it cannot pass
// unnoticed.
void require_keepassxc()
{
    if (!kdbxmill::testing::find_program("keepassxc-cli"))
        GTEST_FAIL() << "keepassxc-cli is needed (Debian package keepassxc, installed by scripts/setup.sh)";
}

TEST(EditCommandsPeerTest, KeePassXcReadsTheTreeAndFieldsOurCommandsWrote)
{
    require_keepassxc();
    testing::OpenVaultApp app(tarnwick::testing::small_database("First"));
    const std::string root = answer(app, "tree")["id"];
    const std::string work = group_id(app, "Work");
    const std::string mail = answer(app, "create_group", {{"parent", root}, {"edit", {{"name", "Mail"}}}});
    // The values are chosen to strain the file format: quotes in the password, a line break and
    // markup characters in the notes, a one-time secret in lower case with spaces. Each item of
    // "fields" is a name, a value and whether it is protected.
    const std::string post = answer(app, "create_entry",
                                    {{"group", mail},
                                     {"edit",
                                      {{"title", "Post"},
                                       {"username", "ann"},
                                       {"password", "p@ss \"word\""},
                                       {"url", "https://mail.example"},
                                       {"notes", "first line\nsecond <line> & more"},
                                       {"otp", "jbsw y3dp ehpk 3pxp"},
                                       {"tags", {"mail", "work"}},
                                       {"extra_urls", ordered_json::array({"https://other.example"})},
                                       {"fields", {{"pin", "1234", true}, {"floor", "3", false}}}}}});
    // The id is looked up before the title changes, as the path "Work/First" no longer exists
    // afterwards.
    const std::string first = id_at(our_listing(app), "Work/First");
    answer(app, "update_entry", {{"id", first}, {"edit", {{"title", "First edited"}, {"password", "new pass"}}}});
    // The copy starts in the group of its original, so the move is what brings "Post - Copy" into
    // Work.
    const std::string copy = answer(app, "duplicate_entry", {{"id", post}});
    answer(app, "move_entry", {{"id", copy}, {"to", work}});
    // Gone stays deleted and must turn up in the recycle bin; Back takes the same way and is then
    // restored.
    const std::string gone = answer(app, "create_entry", {{"group", work}, {"edit", {{"title", "Gone"}}}});
    answer(app, "delete_entry", {{"id", gone}});
    const std::string back = answer(app, "create_entry", {{"group", work}, {"edit", {{"title", "Back"}}}});
    answer(app, "delete_entry", {{"id", back}});
    // The restore answers with the id of the group the entry went back to.
    EXPECT_EQ(answer(app, "restore_entry", {{"id", back}}), work);
    // Mail moves with its content, so Post is expected at "Work/Mail/Post" without a move of its
    // own.
    answer(app, "move_group", {{"id", mail}, {"to", work}});
    const std::string inner = answer(app, "create_group", {{"parent", work}, {"edit", {{"name", "Inner"}}}});
    answer(app, "update_group", {{"id", inner}, {"edit", {{"name", "Empty inside"}}}});

    const Listed ours = our_listing(app);
    EXPECT_EQ(ours.lines, (std::vector<std::string>{"Recycle Bin/", "Recycle Bin/Gone", "Work/", "Work/Back",
                                                    "Work/Empty inside/", "Work/Empty inside/[empty]",
                                                    "Work/First edited", "Work/Mail/", "Work/Mail/Post",
                                                    "Work/Post - Copy"}));
    EXPECT_EQ(their_listing(app.database(), tarnwick::testing::test_password), ours.lines);
    expect_same_fields(app, ours, app.database(), tarnwick::testing::test_password);
    // The code comparison above runs just for entries whose view reports a code. This line makes
    // sure that Post is one, so the comparison cannot drop out silently.
    EXPECT_TRUE(answer(app, "entry", {{"id", post}})["has_totp"]);
}

TEST(EditCommandsPeerTest, AFileKeePassXcMadeTakesOurChangesAndTheirsAfterOurs)
{
    require_keepassxc();
    AppFixture app;
    const std::filesystem::path file = app.dir / "Theirs.kdbx";
    const std::string password = "their password";
    // Creating a database asks for the new password and its repetition, so this call bypasses the
    // helper and sends the password twice.
    const auto created = kdbxmill::testing::run_process(
        {"keepassxc-cli", "db-create", "-q", "-p", "-t", "100", file.string()}, password + "\n" + password + "\n",
        {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_EQ(created.exit_code, 0) << created.err;
    ASSERT_EQ(keepassxc({"mkdir", "-q", file.string(), "Work"}, password).exit_code, 0);
    // The client reads two lines here: the database password, then the new entry's password, which
    // -p asks for.
    const auto added = keepassxc({"add", "-q", "-u", "bob", "--url", "https://bank.example", "-p", file.string(),
                                  "Work/Bank"},
                                 password, "their secret\n");
    ASSERT_EQ(added.exit_code, 0) << added.err;

    remember_picked_path(app.state(), file);
    // Everything below works on the open vault, so a refused open ends the test.
    ASSERT_TRUE(app.call("vault_open", ordered_json{{"path", system::path_text(file)}, {"password", password}}.dump()).ok);
    const std::string bank = id_at(our_listing(app), "Work/Bank");
    const std::string work = group_id(app, "Work");
    // The single field is wrapped in an explicit array, since braces around one element can
    // collapse into that element and "fields" would become the triple itself.
    answer(app, "update_entry",
           {{"id", bank},
            {"edit",
             {{"username", "robert"},
              {"notes", "changed here"},
              {"fields", ordered_json::array({{"question", "first pet", true}})},
              {"expiry", {{"kind", "at"}, {"at", "2031-01-01T00:00:00Z"}}}}}});
    const std::string note = answer(app, "create_entry", {{"group", work}, {"edit", {{"title", "Note"}, {"notes", "x"}}}});
    // The copy is made after the update, so it carries the changed values and puts them to the
    // test a second time.
    answer(app, "duplicate_entry", {{"id", bank}});
    answer(app, "delete_entry", {{"id", note}});
    EXPECT_EQ(their_listing(file, password), our_listing(app).lines);
    expect_same_fields(app, our_listing(app), file, password);

    // KeePassXC edits the file after us; our next change lands on its content.
    const auto edited = keepassxc({"edit", "-q", "-t", "Bank account", file.string(), "Work/Bank"}, password);
    ASSERT_EQ(edited.exit_code, 0) << edited.err;
    // The client has just renamed the entry, so it is addressed by its id, which the new title
    // leaves unchanged.
    answer(app, "update_entry", {{"id", bank}, {"edit", {{"url", "https://new.example"}}}});
    const Listed ours = our_listing(app);
    EXPECT_EQ(ours.lines, (std::vector<std::string>{"Recycle Bin/", "Recycle Bin/Note", "Work/", "Work/Bank - Copy",
                                                    "Work/Bank account"}));
    EXPECT_EQ(their_listing(file, password), ours.lines);
    expect_same_fields(app, ours, file, password);
    // The URL comes from our last change and the user name from the one before the client's edit,
    // while the path holds the client's title. All three together show that neither side overwrote
    // the other.
    const auto url = keepassxc({"show", "-q", "-a", "URL", "-a", "UserName", file.string(), "Work/Bank account"}, password);
    EXPECT_EQ(url.out, "https://new.example\nrobert\n");
}

}  // namespace
}  // namespace tarnwick::app
