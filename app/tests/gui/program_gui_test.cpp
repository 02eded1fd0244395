// The started program under Xvfb with a session bus of its own: hardened, one instance per
// session, the later start handing over and ending with status 0.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/gui_session.hpp"
#include "support/memory_scan.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app {
namespace {

std::string proc_file(pid_t pid, const char* name)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string line_starting(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(start))
            return line;
    return {};
}

// A process that made itself non-dumpable has its /proc/<pid> files owned by root, whatever
// user it runs as; so the program runs as an ordinary user here.
uid_t proc_owner(pid_t pid)
{
    struct stat status{};
    stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &status);
    return status.st_uid;
}

std::vector<std::string> as_nobody(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    return argv;
}

bool visible_main_window()
{
    return !testing::run_output({"xdotool", "search", "--onlyvisible", "--name", "^Tarnwick$"}).empty();
}

bool wait_for(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
        // The program runs as nobody: its home must be its own to write.
        std::filesystem::permissions(home.path(), std::filesystem::perms::all);
    }

    testing::GuiSession session;
    tarnwick::testing::TempDir home;
};

TEST_F(ProgramTest, RunsHardenedAndASecondStartHandsOver)
{
    const pid_t first = testing::spawn(as_nobody({TARNWICK_EXECUTABLE, "--autostart"}));
    // The guard's bus name appears once the first start is the running instance.
    ASSERT_TRUE(wait_for([] {
        return testing::run_output({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.tarnwick.Tarnwick"})
                   .find("boolean true") != std::string::npos;
    }));
    EXPECT_EQ(line_starting(proc_file(first, "limits"), "Max core file size"),
              "Max core file size        0                    0                    bytes     ");
    EXPECT_EQ(line_starting(proc_file(first, "status"), "Uid:"), "Uid:\t65534\t65534\t65534\t65534");
    EXPECT_EQ(proc_owner(first), 0u) << "a dumpable process's /proc files belong to its own user";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(visible_main_window()) << "started with --autostart, the main window stays hidden";

    const pid_t second = testing::spawn(as_nobody({TARNWICK_EXECUTABLE, "some", "arguments"}));
    EXPECT_EQ(testing::wait_exit(second, std::chrono::seconds(30)), 0);
    EXPECT_TRUE(wait_for(visible_main_window)) << "the second start brings the main window forward";
    EXPECT_EQ(testing::wait_exit(first, std::chrono::milliseconds(10)), -1) << "the first instance runs on";

    kill(first, SIGTERM);
    EXPECT_EQ(testing::wait_exit(first, std::chrono::seconds(20)), 0);
}

// The program's background tasks (the idle lock's tick every second among them) run on until
// the end: a SIGTERM at any moment of their round ends the program with 0, with nothing of the
// application used after it went (which the sanitizers' build reports as a failed exit).
TEST_F(ProgramTest, EndsWithZeroOnSigtermWhateverItsTasksAreDoing)
{
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        const pid_t program = testing::spawn({TARNWICK_EXECUTABLE});
        ASSERT_TRUE(wait_for(visible_main_window));
        // Each run stops at another point of the tick's second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 + 170 * run));
        kill(program, SIGTERM);
        EXPECT_EQ(testing::wait_exit(program, std::chrono::seconds(20)), 0);
    }
}

// libcurl and the libraries it brings are loaded by the first WebDAV client, not at the start:
// the window comes up and lists its screen without them.
TEST_F(ProgramTest, StartsWithoutTheWebDavClientsLibrary)
{
    const pid_t program = testing::spawn({TARNWICK_EXECUTABLE});
    ASSERT_TRUE(wait_for(visible_main_window));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string maps = proc_file(program, "maps");
    EXPECT_NE(maps.find("libgtk-3.so"), std::string::npos) << "the program's maps were not read";
    EXPECT_EQ(maps.find("libcurl"), std::string::npos);
    kill(program, SIGTERM);
    EXPECT_EQ(testing::wait_exit(program, std::chrono::seconds(20)), 0);
}

// The pages' process paints without the system's GL driver: its EGL display is the vendor built
// beside the program, and neither EGL nor GDK's GLX loads Mesa (and its LLVM) into it.
TEST_F(ProgramTest, TheWebProcessLoadsNoGlDriver)
{
    unsetenv("GDK_GL");
    unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    const pid_t program = testing::spawn({TARNWICK_EXECUTABLE});
    ASSERT_TRUE(wait_for(visible_main_window));
    std::string maps;
    const bool vendor_loaded = wait_for([&] {
        for (const auto& [pid, name] : testing::process_tree(program))
            if (name.starts_with("WebKitWebProces"))
                maps = proc_file(pid, "maps");
        return maps.find("tarnwick-egl-vendor.so") != std::string::npos;
    });
    // The page is drawn by then: the web process has made its display and painted.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const auto& [pid, name] : testing::process_tree(program))
        if (name.starts_with("WebKitWebProces"))
            maps = proc_file(pid, "maps");
    EXPECT_TRUE(vendor_loaded) << "the web process did not load the vendor without rendering";
    for (const char* driver : {"libEGL_mesa", "libGLX_mesa", "_dri.so", "libLLVM"})
        EXPECT_EQ(maps.find(driver), std::string::npos) << driver;
    kill(program, SIGTERM);
    EXPECT_EQ(testing::wait_exit(program, std::chrono::seconds(20)), 0);
}

TEST_F(ProgramTest, TheRelayArgumentEndsWithAClearError)
{
    const pid_t relay = testing::spawn({TARNWICK_EXECUTABLE, "chrome-extension://x/", "keepassxc-browser@keepassxc.org"});
    EXPECT_EQ(testing::wait_exit(relay, std::chrono::seconds(20)), 1);
}

}  // namespace
}  // namespace tarnwick::app
