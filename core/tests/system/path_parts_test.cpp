/*
 * Checks the path functions that work on the text of a path: making it absolute, splitting it into
 * name and parent, and turning it into printable text. Tables pair inputs with exact results; the
 * fault plan stands in for a working directory that cannot be read.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "support/fault_plan.hpp"
#include "system/path_parts.hpp"
#include "system/path_text.hpp"

namespace tarnwick::system {
namespace {

TEST(AbsoluteLexically, ResolvesNothing)
{
    const std::string cwd = real_file_ops().current_dir().value().native();
    struct Case {
        std::string path;
        std::string expected;
    };
    // ".." stays because dropping it with the part before would name another place if that part
    // were a symbolic link. Exactly two leading slashes are kept, three or more become one:
    // "////a//" gives "/a/".
    const Case cases[] = {
        {"db/./x.kdbx", cwd + "/db/x.kdbx"},
        {"../x.kdbx", cwd + "/../x.kdbx"},
        {"./x.kdbx", cwd + "/x.kdbx"},
        {".", cwd},
        {"/a//b/./c", "/a/b/c"},
        {"/a/b/", "/a/b/"},
        {"/a/../b", "/a/../b"},
        {"//net/share", "//net/share"},
        {"///a", "/a"},
        {"////a//", "/a/"},
        {"/", "/"},
        {"dir/", cwd + "/dir/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(absolute_lexically(c.path).value().native(), c.expected) << c.path;
}

TEST(AbsoluteLexically, RefusesAnEmptyPathAndPassesOnAWorkingDirectoryFailure)
{
    EXPECT_EQ(absolute_lexically("").error().message(), "cannot make an empty path absolute");

    testing::FaultPlan plan;
    plan.fail(FileOp::CurrentDir, "", ENOENT);
    EXPECT_EQ(absolute_lexically("x", plan.ops()).error().message(), "No such file or directory (os error 2)");
    // An absolute path needs no working directory, so the planned failure does not reach it.
    EXPECT_EQ(absolute_lexically("/x", plan.ops()).value(), "/x");
}

TEST(PathParts, NameAndParentComeFromTheTextAlone)
{
    struct Case {
        std::string path;
        std::optional<std::string> name;
        std::string parent;
    };
    // A closing slash or "/." is passed over, so "/a/./b/." has the name b and the parent /a; ".."
    // is no name.
    const Case cases[] = {
        {"/home/u/Passwords.kdbx", "Passwords.kdbx", "/home/u"},
        {"/Passwords.kdbx", "Passwords.kdbx", "/"},
        {"Passwords.kdbx", "Passwords.kdbx", ""},
        {"dir/x/", "x", "dir"},
        {"/a/./b/.", "b", "/a"},
        {"/a/..", std::nullopt, "/a"},
        {"/", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_name_of(c.path), c.name) << c.path;
        EXPECT_EQ(parent_of(c.path).native(), c.parent) << c.path;
    }
}

TEST(PathText, ReplacesBrokenBytesAndQuotesWhatWouldNotReadBack)
{
    EXPECT_EQ(path_text("/d/P\xff\xfe.kdbx"), "/d/P\xEF\xBF\xBD\xEF\xBF\xBD.kdbx");
    EXPECT_EQ(path_text("/d/caf\xC3\xA9"), "/d/caf\xC3\xA9");
    EXPECT_EQ(quoted_path("/d/.tmpAbC123"), "\"/d/.tmpAbC123\"");
    EXPECT_EQ(quoted_path("/d/a\"b\\c\nd\x01\xff\xC3\xA9"), "\"/d/a\\\"b\\\\c\\nd\\u{1}\\xff\xC3\xA9\"");
}

}  // namespace
}  // namespace tarnwick::system
