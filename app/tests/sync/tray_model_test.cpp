/*
 * Checks how a list of database statuses becomes the tray's image, tooltip and menu. The worst
 * status chooses the image and the tooltip, while the menu keeps rows for every database: at the
 * top level for one, in submenus for several. The row ids checked here are the strings that the
 * tray's click handler takes apart again. Most tests turn rows into plain items first, so that
 * whole menus can be compared.
 */
#include "sync/tray_model.hpp"

#include <gtest/gtest.h>

#include "support/manual_clock.hpp"
#include "sync/status_events.hpp"

namespace tarnwick::app {
namespace {

using sync::SyncStatus;

// An idle status with a record counts as synced. The next helper gives Idle without one, which has
// the same tag but counts as never synced.
SyncStatus synced()
{
    return SyncStatus::Idle{sync::SyncRecord{"\"etag\"", std::string(64, 'a'), "20260101T000000.000Z"}};
}
SyncStatus never() { return SyncStatus::Idle{}; }
SyncStatus paused() { return SyncStatus::Paused{}; }
SyncStatus syncing() { return SyncStatus::Syncing{}; }
SyncStatus error(std::string text) { return SyncStatus::Error{std::move(text)}; }
SyncStatus conflict() { return SyncStatus::Conflict{"/d/a.conflict.kdbx", "20260101T000000.000Z", false}; }

std::vector<TrayItem> items(const std::vector<TrayRow>& rows)
{
    std::vector<TrayItem> out;
    for (const TrayRow& row : rows)
        out.push_back(tray_menu_row(row));
    return out;
}

// One row of the table below. Its name becomes part of the test's name, so it may hold only
// letters, digits and underscores and must be unique.
struct TrayCase {
    std::string name;
    std::vector<StatusRow> rows;
    TrayImage image;
    std::string line;  // the tooltip after "Tarnwick: "
};

class TrayLine : public ::testing::TestWithParam<TrayCase> {};

TEST_P(TrayLine, ImageAndTooltipFollowTheWorstStatus)
{
    // A clock of its own for the model; the expected texts use line_clock. Neither is moved, so
    // both sides describe the same time.
    tarnwick::testing::ManualClock clock;
    const TrayCase& c = GetParam();
    const TrayModel model = tray_model(c.rows, clock);
    EXPECT_EQ(model.image, c.image);
    EXPECT_EQ(model.tooltip, "Tarnwick: " + c.line);
}

// Lives outside the tests because the table of cases below is built outside a test body and needs
// a clock for its expected texts.
tarnwick::testing::ManualClock line_clock;

// A conflict beats an error in either order, and both beat the milder statuses; between two errors
// the later one is shown. Such a line names its database, as in "b - " and the status text.
// Without a conflict, an error or a running sync, the databases are counted: one synced, one
// paused and one never synced give "2 of 3 databases synced", because paused counts as synced. If
// all are paused, the line is just "Paused".
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayLine,
    ::testing::Values(
        TrayCase{"none", {}, TrayImage::Idle, "Never synced"},
        TrayCase{"one_paused", {{"/d/a.kdbx", paused()}}, TrayImage::Paused, sync::status_text(paused(), line_clock)},
        TrayCase{"three_synced",
                 {{"/d/a.kdbx", synced()}, {"/d/b.kdbx", synced()}, {"/d/c.kdbx", synced()}},
                 TrayImage::Idle, "3 databases synced"},
        TrayCase{"two_of_three",
                 {{"/d/a.kdbx", synced()}, {"/d/b.kdbx", never()}, {"/d/c.kdbx", synced()}},
                 TrayImage::Idle, "2 of 3 databases synced"},
        TrayCase{"paused_counts_as_synced",
                 {{"/d/a.kdbx", synced()}, {"/d/b.kdbx", paused()}, {"/d/c.kdbx", never()}},
                 TrayImage::Idle, "2 of 3 databases synced"},
        TrayCase{"all_never", {{"/d/a.kdbx", never()}, {"/d/b.kdbx", never()}}, TrayImage::Idle, "Never synced"},
        TrayCase{"conflict_over_error",
                 {{"/d/a.kdbx", error("boom")}, {"/d/b.kdbx", conflict()}},
                 TrayImage::Attention, "b - " + sync::status_text(conflict(), line_clock)},
        TrayCase{"conflict_first_in_path_order",
                 {{"/d/a.kdbx", conflict()}, {"/d/b.kdbx", error("boom")}},
                 TrayImage::Attention, "a - " + sync::status_text(conflict(), line_clock)},
        TrayCase{"two_errors_second_wins",
                 {{"/d/a.kdbx", error("one")}, {"/d/b.kdbx", error("two")}},
                 TrayImage::Attention, "b - " + sync::status_text(error("two"), line_clock)},
        TrayCase{"syncing_over_idle",
                 {{"/d/a.kdbx", syncing()}, {"/d/b.kdbx", synced()}},
                 TrayImage::Syncing, "a - " + sync::status_text(syncing(), line_clock)},
        TrayCase{"all_paused", {{"/d/a.kdbx", paused()}, {"/d/b.kdbx", paused()}}, TrayImage::Paused, "Paused"}),
    [](const auto& info) { return info.param.name; });

TEST(TrayMenu, NoDatabaseSyncs)
{
    tarnwick::testing::ManualClock clock;
    const auto rows = items(tray_model({}, clock).rows);
    // The item with an empty id and label is the separator. The status row is disabled, since it
    // only informs.
    const std::vector<TrayItem> expected = {
        {"status", "No database syncs", false}, {"", "", false}, {"open", "Open Tarnwick", true}, {"quit", "Quit", true}};
    EXPECT_EQ(rows, expected);
}

TEST(TrayMenu, OnePausedDatabaseHasItsRowsAtTopLevelEndingInResume)
{
    tarnwick::testing::ManualClock clock;
    const auto rows = items(tray_model({{"/d/a.kdbx", paused()}}, clock).rows);
    // A single database gets no submenu and no rows for all databases. Its path is part of the
    // sync and pause ids, and the pause id stays the same when the label turns to Resume.
    const std::vector<TrayItem> expected = {{"status", sync::status_text(paused(), clock), false},
                                            {"sync:/d/a.kdbx", "Sync now", true},
                                            {"pause:/d/a.kdbx", "Resume", true},
                                            {"", "", false},
                                            {"open", "Open Tarnwick", true},
                                            {"quit", "Quit", true}};
    EXPECT_EQ(rows, expected);
}

TEST(TrayMenu, SeveralDatabasesGetSubmenusAndTheAllRows)
{
    tarnwick::testing::ManualClock clock;
    // The first database is paused in both rounds and only the second changes, so the label of the
    // row for all depends on whether every database is paused.
    for (const bool all_paused : {false, true}) {
        SCOPED_TRACE(all_paused);
        const TrayModel model =
            tray_model({{"/d/a.kdbx", paused()}, {"/d/b.kdbx", all_paused ? paused() : synced()}}, clock);
        ASSERT_EQ(model.rows.size(), 8u);
        // Submenus are one of the kinds a row can hold. The pointer form gives null for another
        // kind, so the test stops cleanly instead of throwing.
        const auto* first = std::get_if<TrayRow::Submenu>(&model.rows[0].value);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->label, "a");
        // Inside the submenu the order is the same as for a single database: status, sync, then
        // pause at index 2.
        EXPECT_EQ(items(first->rows)[2], (TrayItem{"pause:/d/a.kdbx", "Resume", true}));
        EXPECT_EQ(std::get<TrayRow::Submenu>(model.rows[1].value).label, "b");
        EXPECT_EQ(tray_menu_row(model.rows[3]), (TrayItem{"sync-all", "Sync all", true}));
        // One running database is enough for "Pause all"; "Resume all" appears only when none is
        // left to pause.
        EXPECT_EQ(tray_menu_row(model.rows[4]),
                  (TrayItem{"pause-all", all_paused ? "Resume all" : "Pause all", true}));
    }
}

TEST(DatabaseLabel, IsTheFileNameWithoutItsLastExtension)
{
    // Only the last extension goes, so team.vault.kdbx keeps its inner dot. A name that is nothing
    // but a dot and letters has no extension and stays whole. Where the path ends in no usable
    // file name, as in /d/.. or /, the label is the whole path, so the menu row still has a text.
    const std::pair<std::string, std::string> cases[] = {
        {"/d/team.vault.kdbx", "team.vault"}, {"/d/.kdbx", ".kdbx"}, {"/d/Passwords", "Passwords"},
        {"/d/a.kdbx", "a"}, {"/d/..", "/d/.."}, {"/", "/"}, {"", ""},
    };
    for (const auto& [path, label] : cases)
        EXPECT_EQ(database_label(path), label) << path;
}

}  // namespace
}  // namespace tarnwick::app
