/*
 * Runs a real file watcher on a temporary folder and checks what it reports through its handler.
 * The handler sends each report into a channel, and the test polls the other end. Once the fixture
 * has given up its own sender, the handler holds the only one left, so a closed channel proves
 * that the handler is gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "runtime/channel.hpp"
#include "support/temp_dir.hpp"
#include "system/file_watcher.hpp"

namespace tarnwick::system {
namespace {

using namespace std::chrono_literals;

using Reported = kdbxmill::Result<FsEvent, kdbxmill::IoError>;

// Waits (up to a few seconds of real time) for the next thing the watcher reported.
std::optional<Reported> next_report(runtime::Receiver<Reported>& reports)
{
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < give_up) {
        auto report = reports.try_recv();
        if (report)
            return std::move(*report);
        // Closed is an expected end and gives nullopt quietly, while running out of time gives
        // nullopt and a test failure, so a loop over reports cannot pass by waiting.
        if (report.error() == runtime::TryRecvError::Closed)
            return std::nullopt;
        std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "the watcher reported nothing";
    return std::nullopt;
}

struct WatchedFolder : ::testing::Test {
    testing::TempDir dir;
    std::pair<runtime::UnboundedSender<Reported>, runtime::Receiver<Reported>> reports =
        runtime::unbounded_channel<Reported>();

    // Call it at most once in a test: it moves the fixture's sender away, so a second handler
    // would be given a moved-from one.
    FileWatcher watch()
    {
        auto watcher = FileWatcher::watch_directory(dir.path(), [sender = reports.first](Reported report) mutable {
            (void)sender.send(std::move(report));
        });
        EXPECT_TRUE(watcher) << watcher.error().message();
        { auto gone = std::move(reports.first); }  // only the handler's copy is left
        return std::move(*watcher);
    }

    // The next event about `name`, skipping others.
    std::optional<FsEvent> next_about(std::string_view name)
    {
        while (auto report = next_report(reports.second)) {
            if (!*report)
                return std::nullopt;
            // front() needs an entry, so events without paths are dropped first; only the first
            // path is compared.
            if (!(*report)->paths.empty() && (*report)->paths.front().filename() == name)
                return std::move(**report);
        }
        return std::nullopt;
    }
};

TEST_F(WatchedFolder, ReportsEachKindOfChangeWithTheEntrysPath)
{
    auto watcher = watch();
    const auto file = dir / "vault.kdbx";
    testing::write_file(file, "one");
    auto created = next_about("vault.kdbx");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->kind, FsEventKind::Created);
    EXPECT_EQ(created->paths, std::vector{file});

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<FsEventKind> expected;  // in order, events of other kinds skipped
    };
    // A rename is checked by the half that bears vault.kdbx: ModifiedNameFrom when the file leaves
    // that name, ModifiedNameTo when it returns. Renaming and deleting still work after chmod
    // because they need rights on the folder, not on the file.
    const std::vector<Step> steps = {
        {"write", [&] { std::ofstream(file, std::ios::app) << "more"; },
         {FsEventKind::AccessOpen, FsEventKind::ModifiedData, FsEventKind::AccessCloseWrite}},
        {"read", [&] { std::ifstream in(file); std::string text; in >> text; },
         {FsEventKind::AccessOpen, FsEventKind::AccessCloseNoWrite}},
        {"chmod", [&] { std::filesystem::permissions(file, std::filesystem::perms::owner_read); },
         {FsEventKind::ModifiedMetadata}},
        {"rename away", [&] { std::filesystem::rename(file, dir / "elsewhere"); }, {FsEventKind::ModifiedNameFrom}},
        {"rename back", [&] { std::filesystem::rename(dir / "elsewhere", file); }, {FsEventKind::ModifiedNameTo}},
        {"delete", [&] { std::filesystem::remove(file); }, {FsEventKind::Removed}},
    };
    for (const Step& step : steps) {
        step.act();
        // Each expected kind is searched for from where the last one was found, which checks their
        // order.
        for (const FsEventKind kind : step.expected) {
            std::optional<FsEvent> event;
            do
                event = next_about("vault.kdbx");
            while (event && event->kind != kind);
            ASSERT_TRUE(event) << step.what;
        }
    }
}

TEST_F(WatchedFolder, DroppingTheWatcherEndsItsThreadAndDropsTheHandler)
{
    {
        auto watcher = watch();
    }
    while (auto report = next_report(reports.second)) {
    }
    // The loop also stops on a timeout, so this line proves that the channel closed.
    EXPECT_EQ(reports.second.try_recv().error(), runtime::TryRecvError::Closed);
}

TEST_F(WatchedFolder, TheFolderRemovedEndsTheWatch)
{
    const auto inner = dir / "inner";
    std::filesystem::create_directory(inner);
    auto watcher = FileWatcher::watch_directory(inner, [sender = reports.first](Reported report) mutable {
        (void)sender.send(std::move(report));
    });
    ASSERT_TRUE(watcher);
    { auto gone = std::move(reports.first); }
    // The watcher object is still alive here, so the channel can close only because the removal
    // ended the watch.
    std::filesystem::remove(inner);
    std::vector<FsEvent> events;
    while (auto report = next_report(reports.second)) {
        ASSERT_TRUE(*report);
        events.push_back(std::move(**report));
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, FsEventKind::Removed);
    EXPECT_EQ(events.back().paths, std::vector{inner});
}

// Both failures come back from the call itself, with the system's own text for ENOENT and ENOTDIR.
TEST_F(WatchedFolder, AFolderThatIsNotThereCannotBeWatched)
{
    const auto missing = FileWatcher::watch_directory(dir / "missing", [](Reported) {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    testing::write_file(dir / "plain", "");
    const auto file = FileWatcher::watch_directory(dir / "plain", [](Reported) {});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tarnwick::system
