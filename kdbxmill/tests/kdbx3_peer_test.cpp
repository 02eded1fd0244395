// KDBX 3.1 files written by KeePassXC's command-line client (Debian's keepassxc) open here with
// the tree, every field `keepassxc-cli show` prints, and the attachments it exports.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "format/database_file.hpp"
#include "support/kdbx4_container.hpp"
#include "support/model_invariants.hpp"
#include "support/process.hpp"
#include "support/tree_outline.hpp"
#include "support/test_constants.hpp"
#include "util/endian.hpp"

namespace kdbxmill {
namespace {

using testing::entry_titled;
using testing::password_key;
using testing::test_password;

// Imported by the peer, which writes it back as KDBX 3.1 with its own Meta binaries (compressed),
// protected values through Salsa20, and the UUIDs given here.
constexpr const char* peer_document = R"XML(<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<KeePassFile>
<Meta><Generator>test</Generator><DatabaseName>Peer</DatabaseName>
<Binaries>
<Binary ID="0" Compressed="False">aGVsbG8gYXR0YWNobWVudA==</Binary>
<Binary ID="1" Compressed="False">AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==</Binary>
</Binaries>
</Meta>
<Root><Group><UUID>AAECAwQFBgcICQoLDA0ODw==</UUID><Name>Root</Name>
<Entry><UUID>EBESExQVFhcYGRobHB0eHw==</UUID>
<String><Key>Title</Key><Value>Mail</Value></String>
<String><Key>UserName</Key><Value>alice</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">s3cr3t &amp; more</Value></String>
<String><Key>URL</Key><Value>https://mail.example/login</Value></String>
<String><Key>Notes</Key><Value>two
lines</Value></String>
<String><Key>Alpha</Key><Value ProtectInMemory="True">hidden custom</Value></String>
<String><Key>Zulu</Key><Value>plain custom</Value></String>
<Tags>work;mail</Tags>
<Binary><Key>hello.txt</Key><Value Ref="0"/></Binary>
<Binary><Key>all bytes.bin</Key><Value Ref="1"/></Binary>
<History><Entry><UUID>EBESExQVFhcYGRobHB0eHw==</UUID>
<Times><LastModificationTime>2020-01-02T03:04:05Z</LastModificationTime></Times>
<String><Key>Title</Key><Value>Mail (old)</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">older secret</Value></String>
</Entry></History>
</Entry>
<Group><UUID>ICEiIyQlJicoKSorLC0uLw==</UUID><Name>Sub</Name>
<Entry><UUID>MDEyMzQ1Njc4OTo7PD0+Pw==</UUID><String><Key>Title</Key><Value>Inner</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">pässwörd ✓</Value></String></Entry>
<Group><UUID>QEFCQ0RFRkdISUpLTE1OTw==</UUID><Name>Ünïcode</Name>
<Entry><UUID>UFFSU1RVVldYWVpbXF1eXw==</UUID><String><Key>Title</Key><Value>Deep</Value></String>
<String><Key>UserName</Key><Value>carol</Value></String></Entry>
</Group>
</Group>
<Group><UUID>YGFiY2RlZmdoaWprbG1ubw==</UUID><Name>Empty</Name></Group>
</Group></Root></KeePassFile>
)XML";

// Runs the client in a scratch directory that lasts for one test. Its members are public because
// expect_same_as_peer, a free function, calls the client and reads exported files through the
// fixture.
class KeePassXCFiles : public ::testing::Test {
public:
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kdbxmill-kdbx3-peer-" + std::to_string(::getpid()));

    void SetUp() override
    {
        // Only looks for the program. A skipped test never creates the directory, and TearDown's
        // remove_all accepts that.
        if (!testing::find_program("keepassxc-cli"))
            GTEST_SKIP() << "keepassxc-cli (Debian package keepassxc) is not installed";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The client with the database password on standard input (and whatever else `input` adds).
    testing::ProcessResult cli(std::vector<std::string> args, const std::string& input = "pw\n")
    {
        // The list is taken by value, so putting the program name in front does not change the
        // caller's arguments.
        args.insert(args.begin(), "keepassxc-cli");
        // The client is a Qt program; the offscreen platform lets it run on machines without a
        // display.
        return testing::run_process(args, input, {"QT_QPA_PLATFORM=offscreen"});
    }

    std::vector<std::uint8_t> slurp(const std::filesystem::path& path)
    {
        // Binary mode and stream-buffer iterators keep each byte, including white space and line
        // ends, as the attachment comparison needs.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

// What `keepassxc-cli ls -R -f` lists: each group's entries, then each child group as "name/"
// followed by its contents, an empty group as "[empty]".
void list_group(const Database& db, const Group& group, const std::string& prefix, std::vector<std::string>& out)
{
    // Entries come before child groups, and the recursion carries the path along as prefix. For
    // the imported file this gives "Mail", "Sub/", "Sub/Inner", "Sub/Ünïcode/",
    // "Sub/Ünïcode/Deep", "Empty/" and "Empty/[empty]". The order within a group is the stored
    // one, so a changed order fails the comparison.
    for (const EntryId id : group.entries)
        out.push_back(prefix + std::string(db.entry(id).value()->get("Title").value_or("")));
    for (const GroupId id : group.groups) {
        const Group& child = *db.group(id).value();
        out.push_back(prefix + child.name + "/");
        if (child.entries.size() == 0 && child.groups.size() == 0)
            out.push_back(prefix + child.name + "/[empty]");
        list_group(db, child, prefix + child.name + "/", out);
    }
}

// Starts with an empty prefix, because the peer's listing does not name the root group itself.
std::string listing(const Database& db)
{
    std::vector<std::string> lines;
    list_group(db, *db.root_group(), "", lines);
    return fmt::format("{}\n", fmt::join(lines, "\n"));
}

// What `keepassxc-cli show -s --all` prints for the entry: the standard fields, the id, the tags
// sorted and joined with commas, then the other fields by name.
std::string shown(const Entry& entry)
{
    // A missing field reads as empty text, so the standard lines are printed even for an entry
    // such as "Inner" that has no URL or notes.
    const auto field = [&](std::string_view name) { return std::string(entry.get(name).value_or("")); };
    // A copy, so that sorting leaves the entry's own tag order alone.
    std::vector<std::string> tags = entry.tags;
    std::sort(tags.begin(), tags.end());
    // In the format string the doubled braces stand for literal ones, so the id is printed as
    // {id}.
    std::string out = fmt::format("Title: {}\nUserName: {}\nPassword: {}\nURL: {}\nNotes: {}\nUuid: {{{}}}\nTags: {}\n",
                                  field("Title"), field("UserName"), field("Password"), field("URL"), field("Notes"),
                                  entry.id.to_string(), fmt::join(tags, ","));
    std::vector<std::string> custom;
    // The five standard names are left out because they are already printed above.
    for (const auto& [name, value] : entry.fields)
        if (name != "Title" && name != "UserName" && name != "Password" && name != "URL" && name != "Notes")
            custom.push_back(name);
    std::sort(custom.begin(), custom.end());
    for (const auto& name : custom)
        out += fmt::format("{}: {}\n", name, field(name));
    return out;
}

// Compares the tree, every entry as the peer shows it, and every attachment as it exports it.
void expect_same_as_peer(KeePassXCFiles& test, const Database& db, const std::filesystem::path& path,
                         const std::vector<std::string>& key_args)
{
    // Puts the key options right after the subcommand name, so the list given must not be empty.
    // With "-k" and a path, "ls -q" becomes "ls -k path -q".
    auto args = [&](std::vector<std::string> a) {
        a.insert(a.begin() + 1, key_args.begin(), key_args.end());
        return a;
    };
    const auto ls = test.cli(args({"ls", "-q", "-R", "-f", path.string()}));
    // An ASSERT in this helper ends the helper alone; the calling test records the failure and
    // goes on.
    ASSERT_EQ(ls.exit_code, 0) << ls.err;
    EXPECT_EQ(ls.out, listing(db));
    std::vector<std::string> paths;
    std::istringstream lines(ls.out);
    // Keeps the entry paths and drops group lines and markers of empty groups. This relies on test
    // titles that do not end in "/" or "[empty]".
    for (std::string line; std::getline(lines, line);)
        if (!line.ends_with("/") && !line.ends_with("[empty]"))
            paths.push_back(line);
    for (const auto& entry_path : paths) {
        // The title is what follows the last slash: "Sub/Ünïcode/Deep" gives "Deep". A title
        // without a slash works too, since rfind then returns npos and npos + 1 wraps to 0.
        // Entries are looked up by title alone, so titles have to be unique in the test databases
        // and free of slashes.
        const std::string title = entry_path.substr(entry_path.rfind('/') + 1);
        const EntryRef entry = entry_titled(db, title);
        const auto show = test.cli(args({"show", "-q", "-s", "--all", path.string(), entry_path}));
        ASSERT_EQ(show.exit_code, 0) << show.err;
        EXPECT_EQ(show.out, shown(*entry)) << entry_path;
        for (const auto& [name, id] : entry->attachments) {
            // To a file: the client's standard output carries text only.
            const auto out = test.dir / "exported";
            const auto exported = test.cli(args({"attachment-export", "-q", path.string(), entry_path, name, out.string()}));
            ASSERT_EQ(exported.exit_code, 0) << exported.err;
            const auto bytes = db.attachments.at(id).data.bytes();
            EXPECT_EQ(test.slurp(out), std::vector<std::uint8_t>(bytes.begin(), bytes.end())) << entry_path << " " << name;
        }
    }
}

TEST_F(KeePassXCFiles, ImportedDatabase)
{
    const auto xml = dir / "in.xml";
    const auto path = dir / "peer.kdbx";
    // The temporary stream closes at the end of the statement, so the document is complete on disk
    // before the client reads it.
    std::ofstream(xml) << peer_document;
    // The new password is asked for twice, hence two lines of input. The short target decryption
    // time keeps the key derivation quick.
    const auto import = cli({"import", "-q", "-p", "-t", "100", xml.string(), path.string()}, "pw\npw\n");
    ASSERT_EQ(import.exit_code, 0) << import.err;
    const auto file = slurp(path);
    // The major version is the 16-bit number at offset 10, after two 4-byte signatures and the
    // minor version, so the file needs 12 bytes before it can be read.
    ASSERT_GE(file.size(), 12u);
    // Checks the peer, not the reader: if the client wrote another format, the rest of the test
    // would no longer cover KDBX 3.
    ASSERT_EQ(load_le<std::uint16_t>(std::span(file).subspan(10)), 3) << "the peer no longer writes KDBX 3";

    auto opened = Database::parse(file, password_key(test_password), kdbxmill::system_clock());
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    const Database& db = *opened;
    EXPECT_TRUE(model_invariants_hold(db));
    EXPECT_EQ(db.config.version, DatabaseVersion::kdb3(1));
    EXPECT_EQ(testing::tree_outline(db), "Root[Mail]{Sub[Inner]{Ünïcode[Deep]},Empty}");
    // An empty list, since the password on standard input is the whole key.
    expect_same_as_peer(*this, db, path, {});

    const EntryRef mail = entry_titled(db, "Mail");
    EXPECT_EQ(mail->attachments.size(), 2u);
    // The protection of each value has to survive the peer's rewrite and the open, for custom
    // fields as well as the password.
    EXPECT_TRUE(mail->fields.at("Password").is_protected());
    EXPECT_TRUE(mail->fields.at("Alpha").is_protected());
    EXPECT_FALSE(mail->fields.at("Zulu").is_protected());
    ASSERT_TRUE(mail->history.has_value());
    ASSERT_EQ(mail->history->size(), 1u);
    // The listing and the entry display compared above leave the history out, so it is checked
    // here.
    EXPECT_EQ(mail->history->front().get("Title"), "Mail (old)");
    EXPECT_EQ(mail->history->front().get("Password"), "older secret");
    EXPECT_EQ(db.meta.database_name, "Peer");
    // The wrong password differs from the right one in the case of one letter.
    EXPECT_EQ(Database::parse(file, password_key("Pw"), kdbxmill::system_clock()).has_value(), false);
}

// Builds the database step by step through the client, with a key file that the client creates
// itself. The order matters: the database and key file first, then the parent group, then the
// group and entry inside it.
TEST_F(KeePassXCFiles, CreatedWithPasswordAndKeyFile)
{
    const auto path = dir / "keyed.kdbx";
    const auto keyfile = dir / "key.keyx";
    ASSERT_EQ(cli({"db-create", "-q", "-p", "-t", "100", "--set-key-file", keyfile.string(), path.string()}, "pw\npw\n").exit_code, 0);
    const std::vector<std::string> key_args = {"-k", keyfile.string()};
    ASSERT_EQ(cli({"mkdir", "-q", "-k", keyfile.string(), path.string(), "Finance"}).exit_code, 0);
    ASSERT_EQ(cli({"mkdir", "-q", "-k", keyfile.string(), path.string(), "Finance/Cards"}).exit_code, 0);
    // Two prompts are answered in turn: the database password first, then the password of the new
    // entry.
    const auto add = cli({"add", "-q", "-k", keyfile.string(), "-u", "bob", "--url", "https://bank.example", "--notes",
                          "card notes", "-p", path.string(), "Finance/Bank"},
                         "pw\nentry pässword\n");
    ASSERT_EQ(add.exit_code, 0) << add.err;

    DatabaseKey key = password_key(test_password);
    // The bytes go in as the client wrote them; working out the key file's format is left to the
    // open.
    key.keyfile = SecretBytes(slurp(keyfile));
    const auto file = slurp(path);
    auto opened = Database::parse(file, std::move(key), kdbxmill::system_clock());
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    // The root group's name comes from the client, as no command here sets it.
    EXPECT_EQ(testing::tree_outline(*opened), "Passwords{Finance[Bank]{Cards}}");
    EXPECT_EQ(entry_titled(*opened, "Bank")->get("Password"), "entry pässword");
    // The key options go along because the client has to unlock the same file again for each
    // listing, display and export.
    expect_same_as_peer(*this, *opened, path, key_args);
    // The password without the key file must not open the database.
    EXPECT_EQ(Database::parse(file, password_key(test_password), kdbxmill::system_clock()).has_value(), false);
}

}  // namespace
}  // namespace kdbxmill
