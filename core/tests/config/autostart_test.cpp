#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "config/autostart.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::config {
namespace {

namespace fs = std::filesystem;

// HOME points into a fresh directory for each test and is put back afterwards.
class Autostart : public ::testing::Test {
protected:
    Autostart()
    {
        if (const char* home = std::getenv("HOME"))
            saved_home_ = home;
        ::setenv("HOME", dir_.path().c_str(), 1);
    }
    ~Autostart() override
    {
        if (saved_home_)
            ::setenv("HOME", saved_home_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    fs::path entry_file() const { return dir_ / ".config/autostart/Tarnwick.desktop"; }

    testing::TempDir dir_;
    std::optional<std::string> saved_home_;
};

TEST(AutostartQuoting, EscapesTheFiveSpecialCharacters)
{
    EXPECT_EQ(quote_exec_path("/usr/bin/tarnwick"), "\"/usr/bin/tarnwick\"");
    EXPECT_EQ(quote_exec_path("/opt/my app/t"), "\"/opt/my app/t\"");
    EXPECT_EQ(quote_exec_path("a\"b$c`d\\e%f'g"), "\"a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f'g\"");
}

TEST_F(Autostart, EnablingWritesTheEntryAndItsFolder)
{
    EXPECT_FALSE(fs::exists(dir_ / ".config"));
    EXPECT_EQ(autostart_get("/usr/bin/tarnwick"), false);
    EXPECT_EQ(autostart_set("/usr/bin/tarnwick", true), true);
    EXPECT_EQ(autostart_get("/usr/bin/tarnwick"), true);
    const std::string expected =
        "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tarnwick\nComment=Tarnwick startup script\n"
        "Exec=\"/usr/bin/tarnwick\" --autostart\nStartupNotify=false\nTerminal=false";
    EXPECT_EQ(testing::read_text(entry_file()), expected);
    // Enabling again rewrites the same bytes.
    EXPECT_EQ(autostart_set("/usr/bin/tarnwick", true), true);
    EXPECT_EQ(testing::read_text(entry_file()), expected);
}

TEST_F(Autostart, DisablingRemovesAnyEntryAndIsNoErrorWithoutOne)
{
    EXPECT_EQ(autostart_set("/usr/bin/tarnwick", false), false);
    fs::create_directories(entry_file().parent_path());
    testing::write_file(entry_file(), "[Desktop Entry]\nExec=something else\n");
    EXPECT_EQ(autostart_get("/usr/bin/tarnwick"), true);
    EXPECT_EQ(autostart_set("/usr/bin/tarnwick", false), false);
    EXPECT_FALSE(fs::exists(entry_file()));
}

TEST_F(Autostart, FailuresAnswerTheSystemsTextOrTheMissingHome)
{
    // A file where the autostart folder should be.
    testing::write_file(dir_ / ".config", "not a folder");
    const auto refused = autostart_set("/usr/bin/tarnwick", true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Not a directory (os error 20)");
    fs::remove(dir_ / ".config");
    fs::create_directories(entry_file());  // a folder in the entry's place
    EXPECT_EQ(autostart_set("/usr/bin/tarnwick", false).error().message(), "Is a directory (os error 21)");
}

// The desktop's own launcher splits the Exec line of a program whose path holds every character
// that needs quoting into exactly that path and "--autostart".
TEST_F(Autostart, TheLauncherRunsTheProgramWithTheOneArgument)
{
    if (std::system("command -v gio >/dev/null") != 0)
        GTEST_FAIL() << "gio (libglib2.0-bin) is needed as the launcher";
    // No "%" here: GLib checks that the program exists before it expands "%%", so such a path
    // fails that check although the launch itself would expand it (the quoting test covers "%").
    const fs::path folder = dir_ / "odd $dir \"quoted\" back\\slash `tick`";
    fs::create_directories(folder);
    const fs::path program = folder / "prog";
    const fs::path record = dir_ / "args.txt";
    testing::write_file(program, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                     record.string() + ".part' && mv '" + record.string() + ".part' '" +
                                     record.string() + "'\n", 0755);
    ASSERT_EQ(autostart_set(program, true), true);
    const std::string command = "cd / && gio launch '" + entry_file().string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int i = 0; i < 100 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(testing::read_text(record), program.string() + "\n--autostart\n");
}

}  // namespace
}  // namespace tarnwick::config
