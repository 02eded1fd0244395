/*
 * Drives the autostart commands through the app fixture and checks both the JSON they answer and
 * the desktop entry left on disk. The program's path comes from the app's program_path service, so
 * a test that needs a special or failing path replaces that service before its first call. The
 * path then ends up quoted in the Exec line, or the command fails with a text and leaves no file.
 */
#include "commands/autostart_commands.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app {
namespace {

using tarnwick::testing::read_text;

using testing::AppFixture;

struct Autostarting : AppFixture {
    std::filesystem::path entry() const { return user_config_home() / "autostart" / "Tarnwick.desktop"; }
    testing::CallResult set(bool enabled) { return call("autostart_set", enabled ? R"({"enabled": true})" : R"({"enabled": false})"); }
};

TEST(AutostartCommands, EnablingWritesTheRunningProgramsEntryAndDisablingRemovesIt)
{
    Autostarting a;
    EXPECT_EQ(a.call("autostart_get").json, "false");
    const auto enabled = a.set(true);
    ASSERT_TRUE(enabled.ok) << enabled.error;
    EXPECT_EQ(enabled.json, "true");
    EXPECT_EQ(a.call("autostart_get").json, "true");
    // The whole text is compared, so the order of the keys and the lack of a newline after the
    // last one count too. The quotes enclose the path alone; the flag stays outside them as an
    // argument of its own.
    EXPECT_EQ(read_text(a.entry()),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tarnwick\nComment=Tarnwick startup script\n"
              "Exec=\"" + a.program().string() + "\" --autostart\nStartupNotify=false\nTerminal=false");
    EXPECT_EQ(a.set(false).json, "false");
    EXPECT_FALSE(std::filesystem::exists(a.entry()));
    EXPECT_EQ(a.set(false).json, "false") << "no entry to remove is no error";
    EXPECT_EQ(a.call("autostart_get").json, "false");
}

TEST(AutostartCommands, TheProgramsPathIsQuotedForTheExecLine)
{
    Autostarting a;
    a.app.services().program_path = []() -> kdbxmill::Result<std::filesystem::path, std::string> {
        return std::filesystem::path("/opt/my \"t\"$%/t");
    };
    ASSERT_TRUE(a.set(true).ok);
    // Two layers of escaping add up. Inside quotes a quote or dollar sign takes a backslash, and
    // the entry's string format doubles that backslash, so the file holds two before each. A
    // percent sign is doubled because a single one would start a field code.
    EXPECT_NE(read_text(a.entry()).find("\nExec=\"/opt/my \\\\\"t\\\\\"\\\\$%%/t\" --autostart\n"), std::string::npos);
}

TEST(AutostartCommands, FailuresAnswerTheirTextAndWriteNothing)
{
    struct Case {
        std::string_view name;
        std::string_view json;
        kdbxmill::Result<std::filesystem::path, std::string> program;
        std::string text;
    };
    // The newline in the third path would end the Exec line and begin another, so the path is
    // refused and the error shows the newline escaped.
    const Case cases[] = {
        {"autostart_get", "{}", kdbxmill::fail(std::string("No such file or directory (os error 2)")),
         "No such file or directory (os error 2)"},
        {"autostart_set", R"({"enabled": true})", kdbxmill::fail(std::string("No such file or directory (os error 2)")),
         "No such file or directory (os error 2)"},
        {"autostart_set", R"({"enabled": true})", std::filesystem::path("/opt/a\nExec=/bin/sh"),
         "the program's path \"/opt/a\\nExec=/bin/sh\" cannot be written in a desktop entry"},
        {"autostart_set", R"({"enabled": "yes"})", std::filesystem::path("/t"),
         "invalid args `enabled` for command `autostart_set`: invalid type: a string, expected a boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Autostarting a;
        a.app.services().program_path = [&c]() -> kdbxmill::Result<std::filesystem::path, std::string> {
            if (c.program)
                return *c.program;
            return kdbxmill::fail(c.program.error());
        };
        const auto result = a.call(c.name, c.json);
        ASSERT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.text);
        // Not even the config directory may appear, so a failure has to be found before any
        // directory is made.
        EXPECT_FALSE(std::filesystem::exists(a.user_config_home()));
    }
}

}  // namespace
}  // namespace tarnwick::app
