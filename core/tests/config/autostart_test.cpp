/*
 * Checks how starting with the desktop is switched on and off through a desktop entry file. The
 * fixture points HOME into a temporary directory and unsets XDG_CONFIG_HOME, so the tests never
 * touch the real user's folder. Most tests call autostart_set, whose value is the state after the
 * call, and then look at autostart_get or at the file itself. The last one has the gio launcher
 * run the entry and compares the arguments that arrive.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/autostart.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::config {
namespace {

namespace fs = std::filesystem;

// An environment variable set (or unset) for one test and put back afterwards.
class ScopedVariable {
public:
    // Keeps the old value as a copy before setting the new one, because setenv may invalidate the
    // pointer from getenv. The name is kept as a pointer only, so it must outlive the object, as a
    // literal does.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            saved_ = old;
        set(value);
    }
    // Two objects for the same variable may be nested: they are destroyed in reverse order, so the
    // oldest value is put back last.
    ~ScopedVariable() { set(saved_); }
    // A copy would put the value back a second time, at the wrong moment.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<std::string>& value) const
    {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> saved_;
};

// HOME points into a fresh directory for each test, without XDG_CONFIG_HOME.
class Autostart : public ::testing::Test {
protected:
    fs::path entry_file() const { return dir_ / ".config/autostart/Tarnwick.desktop"; }

    // Has to come before home_, which reads its path. On destruction the variables are put back
    // first and the directory goes last.
    testing::TempDir dir_;
    ScopedVariable home_{"HOME", dir_.path().string()};
    // Unset so that a value from the environment of the test run cannot redirect the entry.
    ScopedVariable config_home_{"XDG_CONFIG_HOME", std::nullopt};
};

TEST(AutostartQuoting, EscapesTheFiveSpecialCharacters)
{
    EXPECT_EQ(quote_exec_path("/usr/bin/tarnwick"), "\"/usr/bin/tarnwick\"");
    EXPECT_EQ(quote_exec_path("/opt/my app/t"), "\"/opt/my app/t\"");
    // Escaping happens twice, once for the quoted argument and once for the value in the file. A
    // quote, "$" or backtick thus gets two backslashes in front and a backslash becomes four,
    // while "%" is doubled and the apostrophe stays.
    EXPECT_EQ(quote_exec_path("a\"b$c`d\\e%f'g"), "\"a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f'g\"");
}

TEST_F(Autostart, EnablingWritesTheEntryAndItsFolder)
{
    EXPECT_FALSE(fs::exists(dir_ / ".config"));
    EXPECT_EQ(autostart_get("/usr/bin/tarnwick"), false);
    EXPECT_EQ(autostart_set("/usr/bin/tarnwick", true), true);
    EXPECT_EQ(autostart_get("/usr/bin/tarnwick"), true);
    // The text ends without a line break.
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
    // Switching off what was never on answers false, the new state, and not an error.
    EXPECT_EQ(autostart_set("/usr/bin/tarnwick", false), false);
    fs::create_directories(entry_file().parent_path());
    testing::write_file(entry_file(), "[Desktop Entry]\nExec=something else\n");
    // Only the presence of the file counts, not what its Exec line says; disabling removes such a
    // foreign entry as well.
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
    // Unlinking a directory fails with this error on Linux, so the folder is neither removed nor
    // taken for an entry.
    fs::create_directories(entry_file());  // a folder in the entry's place
    EXPECT_EQ(autostart_set("/usr/bin/tarnwick", false).error().message(), "Is a directory (os error 21)");
}

TEST_F(Autostart, TheEntryGoesWhereXdgConfigHomePoints)
{
    const fs::path config = dir_ / "elsewhere";
    // Covers the fixture's unset variable until the end of this test.
    const ScopedVariable xdg("XDG_CONFIG_HOME", config.string());
    EXPECT_EQ(autostart_set("/usr/bin/tarnwick", true), true);
    EXPECT_TRUE(fs::exists(config / "autostart/Tarnwick.desktop"));
    EXPECT_FALSE(fs::exists(entry_file()));
    // A relative value is not an XDG folder: the home's ~/.config stands.
    const ScopedVariable relative("XDG_CONFIG_HOME", "relative/config");
    // The entry written above lies under "elsewhere", so false shows that the lookup has gone back
    // to the home's folder, where there is none.
    EXPECT_EQ(autostart_get("/usr/bin/tarnwick"), false);
}

TEST_F(Autostart, TheEntryIsWrittenWholeThroughATemporaryFile)
{
    ASSERT_EQ(autostart_set("/usr/bin/tarnwick", true), true);
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(entry_file().parent_path()))
        names.push_back(item.path().filename().string());
    // No temporary file is left beside the entry.
    EXPECT_EQ(names, std::vector<std::string>{"Tarnwick.desktop"});
    struct stat status{};
    ASSERT_EQ(::stat(entry_file().c_str(), &status), 0);
    // Only the permission bits are compared; the owner alone may read and write the entry.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(Autostart, APathThatWouldBreakTheEntryIsRefusedAndNothingWritten)
{
    // A line break would start a key of its own in the entry, here a second Exec. The other cases
    // are a carriage return, a tab and the byte 0xff, which never occurs in UTF-8.
    const std::string cases[] = {"/opt/a\nExec=/bin/evil", "/opt/a\rb", "/opt/a\tb", "/opt/\xff/t"};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        const auto refused = autostart_set(path, true);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message().find("cannot be written in a desktop entry"), std::string::npos);
        EXPECT_FALSE(autostart_get(path).has_value());
        // Not even the folder exists, so the path is checked before anything is created.
        EXPECT_FALSE(fs::exists(dir_ / ".config"));
    }
}

// The desktop's own launcher splits the Exec line of a program whose path holds every character
// that needs quoting into exactly that path and "--autostart".
TEST_F(Autostart, TheLauncherRunsTheProgramWithTheOneArgument)
{
    // A missing launcher makes the test fail instead of being skipped; GTEST_FAIL also returns
    // from the test here.
    if (std::system("command -v gio >/dev/null") != 0)
        GTEST_FAIL() << "gio (libglib2.0-bin) is needed as the launcher";
    // No "%" here: GLib checks that the program exists before it expands "%%", so such a path
    // fails that check although the launch itself would expand it (the quoting test covers "%").
    const fs::path folder = dir_ / "odd $dir \"quoted\" back\\slash `tick`";
    fs::create_directories(folder);
    const fs::path program = folder / "prog";
    const fs::path record = dir_ / "args.txt";
    // The script writes its own path and each argument on a line of its own into a ".part" file
    // and then renames it, so the record appears only once it is complete. Mode 0755 makes it
    // executable.
    testing::write_file(program, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                     record.string() + ".part' && mv '" + record.string() + ".part' '" +
                                     record.string() + "'\n", 0755);
    ASSERT_EQ(autostart_set(program, true), true);
    const std::string command = "cd / && gio launch '" + entry_file().string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The launcher may return before the program has run, so this waits up to 100 * 50 ms = 5 s
    // for the record.
    for (int i = 0; i < 100 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An argument split in two, or an extra one, would show as a further line.
    EXPECT_EQ(testing::read_text(record), program.string() + "\n--autostart\n");
}

}  // namespace
}  // namespace tarnwick::config
