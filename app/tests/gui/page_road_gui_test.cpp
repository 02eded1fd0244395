// The real program under Xvfb with a session bus and a home of its own, on the real page: a
// database written by keepassxc-cli is opened with its password from the open screen, an entry is
// found by search, its password is copied (read back with xclip) and the vault is locked, which
// clears the clipboard; and after a lock no copy of the typed master password or of a revealed
// and copied entry password is left in the program's processes; a group longer than the list's
// windows of rows is reached to its last row with the keys. The page is driven through the test
// build's page driver.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <thread>

#include "config/config.hpp"
#include "support/gui_session.hpp"
#include "support/memory_scan.hpp"
#include "support/page_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view entry_password = "entry-secret-42";

std::string clipboard()
{
    return testing::run_output({"xclip", "-o", "-selection", "clipboard"});
}

std::string plain(const kdbxmill::SecretText& text)
{
    return std::string(text.view());
}

// What one scan of the program's processes found: each needle's occurrences per process.
struct ProcessScan {
    testing::ProcessName process;
    std::vector<testing::Found> found;
};

bool web_process(const testing::ProcessName& process)
{
    return process.name.starts_with("WebKitWebProces");
}

std::vector<ProcessScan> scan_program(pid_t program, const std::vector<std::string>& needles)
{
    std::vector<ProcessScan> scans;
    for (const testing::ProcessName& process : testing::process_tree(program))
        if (auto found = testing::occurrences_in(process.pid, needles))
            scans.push_back({process, std::move(*found)});
    return scans;
}

// The needles of one text: as bytes and as UTF-16.
std::vector<std::string> needles_of(const kdbxmill::SecretText& text)
{
    return {testing::masked(text.bytes().span()), testing::masked_utf16(text.bytes().span())};
}

// Occurrences of the text whose two needles start at `needle`, in one process.
int count(const ProcessScan& scan, std::size_t needle)
{
    return scan.found[needle].total + scan.found[needle + 1].total;
}

std::string where(const ProcessScan& scan, std::size_t needle)
{
    std::string out;
    for (const std::size_t form : {needle, needle + 1})
        for (const auto& [mapping, times] : scan.found[form].by_mapping)
            out += " " + std::string(form == needle ? "" : "utf16:") + mapping + " x" + std::to_string(times);
    return out;
}

class PageRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kdbxmill::testing::find_program("keepassxc-cli"))
            GTEST_SKIP() << "keepassxc-cli is not installed (Debian package keepassxc)";
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
        setenv("TARNWICK_PAGE_DRIVER_DIR", scripts.path().c_str(), 1);
        make_database();
        // The database is remembered, so the open screen offers it.
        config::Config config;
        config.database.push_back(config::DatabaseEntry{.path = database});
        ASSERT_TRUE(config.save(home.path() / "config" / "org.tarnwick.Tarnwick" / "config.toml").has_value());
        program = testing::spawn({TARNWICK_DRIVEN_EXECUTABLE});
    }

    void TearDown() override
    {
        if (program > 0)
            testing::stop(program);
    }

    virtual void make_database()
    {
        const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
        const std::string password = plain(database_password);
        // A short key derivation keeps the sanitizers' build quick to open it.
        auto made = kdbxmill::testing::run_process(
            {"keepassxc-cli", "db-create", "-q", "-p", "-t", "100", database.string()}, password + "\n" + password + "\n",
            env);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        for (const auto& [title, user, secret] :
             {std::tuple{std::string("Bank"), "alice", std::string(entry_password)},
              std::tuple{plain(control_title), "bob", plain(revealed_password)}}) {
            auto added = kdbxmill::testing::run_process(
                {"keepassxc-cli", "add", "-q", "-u", user, "--url", "https://example.org", "-p", database.string(), title},
                password + "\n" + secret + "\n" + secret + "\n", env);
            ASSERT_EQ(added.exit_code, 0) << added.err;
        }
    }

    std::optional<nlohmann::json> page(std::string_view body) { return driver.run(body); }
    bool page_shows(std::string_view body, const nlohmann::json& expected, std::chrono::seconds timeout = 20s)
    {
        return driver.shows(body, expected, timeout);
    }

    bool clipboard_becomes(std::string_view expected, std::chrono::seconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (clipboard() != expected) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // Opens the database from the open screen and shows the entry found by search.
    void open_and_find_bank()
    {
        // Start-up under the sanitizers may take a while.
        ASSERT_TRUE(page_shows("return text('.unlock-current h2');", "e2e.kdbx", 45s));
        ASSERT_EQ(page("return fill('#password', " + testing::js(database_password.view()) +
                       ") && click('button[type=submit]');"),
                  true);
        decline_quick_unlock();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(page("return fill('input[type=search]', 'Bank');"), true);
        ASSERT_TRUE(page_shows("return [text('.list-title'), [...document.querySelectorAll('.entry-list li .title')]"
                               ".map((e) => e.textContent)];",
                               nlohmann::json::array({"1 result", nlohmann::json::array({"Bank"})})));
        ASSERT_EQ(page("return click('.entry-list button', 'Bank');"), true);
        ASSERT_TRUE(page_shows("return text('.entry-detail h2');", "Bank"));
    }

    // The first open offers quick unlock next time: declined, the browser shows the root's rows.
    void decline_quick_unlock(int rows = 2)
    {
        ASSERT_TRUE(page_shows("const no = [...document.querySelectorAll('button')].find((b) => b.textContent === 'No');"
                               "if (no) no.click();"
                               "const first = $('.entry-list li[role=option]');"
                               "return first ? Number(first.getAttribute('aria-setsize')) : 0;",
                               rows, 30s));
    }

    // The lock ends the page's process: the click comes after the script has answered.
    void lock_from_the_page()
    {
        ASSERT_EQ(page("if (!$('header button')) return false;"
                       "setTimeout(() => click('header button', 'Lock'), 0); return true;"),
                  true);
    }

    // Random, so that nothing else in the processes matches them.
    kdbxmill::SecretText database_password = testing::random_secret();
    kdbxmill::SecretText revealed_password = testing::random_secret();
    kdbxmill::SecretText control_title = testing::random_secret();
    testing::GuiSession session;
    tarnwick::testing::TempDir home;
    tarnwick::testing::TempDir scripts;
    testing::PageClient driver{scripts.path()};
    fs::path database = home.path() / "e2e.kdbx";
    pid_t program = -1;
};


TEST_F(PageRoad, OpensFindsCopiesAndLocks)
{
    open_and_find_bank();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(page("return click('dd.protected button', 'Copy');"), true);
    ASSERT_TRUE(page_shows("return text('p.notice[role=status]');", "Password copied"));
    EXPECT_TRUE(clipboard_becomes(entry_password)) << "the clipboard holds " << clipboard();

    lock_from_the_page();
    ASSERT_TRUE(page_shows("return text('.unlock-current h2');", "e2e.kdbx"));
    EXPECT_TRUE(clipboard_becomes("")) << "the lock clears the copied password";

    kill(program, SIGTERM);
    EXPECT_EQ(testing::wait_exit(program, 20s), 0);
    program = -1;
}

TEST_F(PageRoad, ALockLeavesNoPasswordTypedOrShownInTheProgramsProcesses)
{
    ASSERT_TRUE(page_shows("return text('.unlock-current h2');", "e2e.kdbx", 45s));
    // Typed as a user types it, through the display: no script of the test carries it.
    const std::string windows = testing::run_output({"xdotool", "search", "--onlyvisible", "--name", "^Tarnwick$"});
    ASSERT_FALSE(windows.empty());
    const std::string window = windows.substr(0, windows.find('\n'));
    ASSERT_EQ(page("const field = $('#password'); field.focus(); return document.activeElement === field;"), true);
    const pid_t typing =
        testing::spawn({"xdotool", "type", "--window", window, "--delay", "20", plain(database_password)});
    ASSERT_EQ(testing::wait_exit(typing, 30s), 0);
    ASSERT_TRUE(page_shows("return $('#password').value.length;", database_password.view().size()));
    ASSERT_EQ(page("return click('button[type=submit]');"), true);
    decline_quick_unlock();
    if (HasFatalFailure())
        return;
    const std::string title = plain(control_title);
    ASSERT_EQ(page("return click('.entry-list button', " + testing::js(title) + ");"), true);
    ASSERT_TRUE(page_shows("return text('.entry-detail h2');", title));
    ASSERT_EQ(page("return click('dd.protected button', 'Show');"), true);
    ASSERT_TRUE(page_shows("return text('dd.protected button');", "Hide"));
    ASSERT_EQ(page("return click('dd.protected button', 'Copy');"), true);
    ASSERT_TRUE(page_shows("return text('p.notice[role=status]');", "Password copied"));
    EXPECT_TRUE(clipboard_becomes(plain(revealed_password))) << "pasted where the user wanted it";

    // Needles 0 and 1: the master password; 2 and 3: the entry's password; 4 and 5: the title;
    // 6 and 7: the database's file name, which the open screen shows before and after the lock.
    std::vector<std::string> needles;
    kdbxmill::SecretText file_name(database.filename().string());
    for (const kdbxmill::SecretText* text : {&database_password, &revealed_password, &control_title, &file_name})
        for (std::string& needle : needles_of(*text))
            needles.push_back(std::move(needle));
    const auto report = [&](std::string_view stage, const std::vector<ProcessScan>& scans) {
        for (const ProcessScan& scan : scans)
            std::cout << stage << ": " << scan.process.name << " (" << scan.process.pid << ") master password "
                      << count(scan, 0) << where(scan, 0) << "; entry password " << count(scan, 2) << where(scan, 2)
                      << "; control title " << count(scan, 4) << "; file name " << count(scan, 6) << "\n";
    };

    const std::vector<ProcessScan> before = scan_program(program, needles);
    report("before the lock", before);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.front().process.pid, program);
    // The scan sees what is there: the title the window shows, in both processes.
    EXPECT_GT(count(before.front(), 4), 0) << "the main process holds the open vault's titles";
    std::vector<pid_t> old_pages;
    for (const ProcessScan& scan : before)
        if (web_process(scan.process)) {
            old_pages.push_back(scan.process.pid);
            EXPECT_GT(count(scan, 4), 0) << "the web process shows the title";
        }
    ASSERT_FALSE(old_pages.empty()) << "no web process was found under the program";

    // The page before the lock is marked, so the page after it is known to be a new one.
    ASSERT_EQ(page("window.before_the_lock = true; return true;"), true);
    lock_from_the_page();
    ASSERT_TRUE(page_shows("return [window.before_the_lock === undefined, text('.unlock-current h2')];",
                           nlohmann::json::array({true, "e2e.kdbx"})));
    EXPECT_TRUE(clipboard_becomes("")) << "the lock clears the copied password";

    const auto expect_none_left = [&](std::string_view stage) {
        const std::vector<ProcessScan> after = scan_program(program, needles);
        report(stage, after);
        ASSERT_FALSE(after.empty());
        ASSERT_EQ(after.front().process.pid, program);
        // The scan still sees what is there: the main process knows the database it offers.
        EXPECT_GT(count(after.front(), 6), 0) << "the main process holds the database's file name";
        for (const ProcessScan& scan : after) {
            SCOPED_TRACE(std::string(stage) + ", " + scan.process.name + " " + std::to_string(scan.process.pid));
            EXPECT_EQ(std::find(old_pages.begin(), old_pages.end(), scan.process.pid), old_pages.end())
                << "the web process of the unlocked pages still runs";
            EXPECT_EQ(count(scan, 0), 0) << "the master password:" << where(scan, 0);
            EXPECT_EQ(count(scan, 2), 0) << "the entry's password:" << where(scan, 2);
        }
    };
    expect_none_left("after the lock");
    std::this_thread::sleep_for(10s);
    expect_none_left("10 s after the lock");

    kill(program, SIGTERM);
    EXPECT_EQ(testing::wait_exit(program, 20s), 0);
    program = -1;
}

// A group of more rows than one window of them: keepassxc-cli imports it from KeePass's XML.
class PageRoadLongList : public PageRoad {
protected:
    static constexpr int rows = 450;

    void make_database() override
    {
        std::string xml = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?><KeePassFile><Meta>)"
                          "<DatabaseName>long</DatabaseName></Meta><Root><Group><UUID>";
        xml += uuid_text(0);
        xml += "</UUID><Name>Root</Name>";
        for (int n = 0; n < rows; ++n) {
            char entry[256];
            std::snprintf(entry, sizeof entry,
                          "<Entry><UUID>%s</UUID><String><Key>Title</Key><Value>Entry %03d</Value></String>"
                          "<String><Key>UserName</Key><Value>user%d</Value></String></Entry>",
                          uuid_text(n + 1).c_str(), n, n);
            xml += entry;
        }
        xml += "</Group></Root></KeePassFile>";
        const fs::path source = home.path() / "long.xml";
        std::FILE* out = std::fopen(source.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fwrite(xml.data(), 1, xml.size(), out);
        std::fclose(out);
        const std::string password = plain(database_password);
        auto made = kdbxmill::testing::run_process(
            {"keepassxc-cli", "import", "-q", "-p", "-t", "100", source.string(), database.string()},
            password + "\n" + password + "\n", {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }

    // The base64 of a 16-byte UUID whose last bytes count.
    static std::string uuid_text(int n)
    {
        unsigned char bytes[16] = {0x5a, 0x17};
        bytes[14] = static_cast<unsigned char>(n >> 8);
        bytes[15] = static_cast<unsigned char>(n);
        static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (int i = 0; i < 16; i += 3) {
            const unsigned v = bytes[i] << 16 | (i + 1 < 16 ? bytes[i + 1] << 8 : 0) | (i + 2 < 16 ? bytes[i + 2] : 0);
            out += digits[v >> 18 & 63];
            out += digits[v >> 12 & 63];
            out += i + 1 < 16 ? digits[v >> 6 & 63] : '=';
            out += i + 2 < 16 ? digits[v & 63] : '=';
        }
        return out;
    }
};

TEST_F(PageRoadLongList, TheKeysReachTheLastRowOfAGroupLongerThanAWindowOfRows)
{
    ASSERT_TRUE(page_shows("return text('.unlock-current h2');", "e2e.kdbx", 45s));
    ASSERT_EQ(page("return fill('#password', " + testing::js(database_password.view()) +
                   ") && click('button[type=submit]');"),
              true);
    decline_quick_unlock(rows);
    if (HasFatalFailure())
        return;
    // Only the rows around the view are built; every row counts.
    const auto built = page("return document.querySelectorAll('.entry-list li[role=option]').length;");
    ASSERT_TRUE(built && built->is_number());
    EXPECT_LT(built->get<int>(), 100);
    ASSERT_EQ(page("return click('.entry-list button', 'Entry 000');"), true);
    ASSERT_TRUE(page_shows("return text('.entry-detail h2');", "Entry 000"));
    // End, from the first row: the last row's window comes from the program, and the row is
    // selected, focused and shown.
    ASSERT_EQ(page("const b = document.activeElement && document.activeElement.closest('.entry-list') ?"
                   " document.activeElement : $('.entry-list button.entry');"
                   "b.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true, cancelable: true }));"
                   "return true;"),
              true);
    EXPECT_TRUE(page_shows("const f = document.activeElement;"
                           "return f && f.closest('li') ? [f.closest('li').getAttribute('aria-posinset'),"
                           " f.querySelector('.title') && f.querySelector('.title').textContent] : null;",
                           nlohmann::json::array({std::to_string(rows), "Entry 449"})));
    EXPECT_TRUE(page_shows("return text('.entry-detail h2');", "Entry 449"));
    EXPECT_TRUE(page_shows("return document.querySelectorAll('.entry-list li.waiting').length;", 0));
}

}  // namespace
}  // namespace tarnwick::app
