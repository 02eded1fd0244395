/*
 * Computes the tray's image, tooltip and menu from a snapshot of the statuses. tray_model works
 * from its arguments alone: no rows, one row and several rows each get their own wording and menu
 * shape, and with several the most severe unpaused status speaks for all. schedule_tray_redraw
 * posts to the main thread, where redraw_tray takes the snapshot and hands over the model, so a
 * redraw shows the statuses at drawing time.
 */
#include "sync/tray_model.hpp"
#include <algorithm>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "sync/status_events.hpp"
#include "sync/sync_environment.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

using Kind = sync::SyncStatus::Tag;

// The severity that picks the worst status; paused rows are skipped.
int severity(Kind kind)
{
    // A conflict (5) outranks an error (4), so with one of each the tooltip names the database in
    // conflict.
    switch (kind) {
    case Kind::Idle: return 1;
    case Kind::Syncing: return 2;
    case Kind::Paused: return 0;
    case Kind::Deferred: return 3;
    case Kind::Conflict: return 5;
    case Kind::Error: return 4;
    }
    return 0;
}

TrayImage image_of(Kind kind)
{
    switch (kind) {
    case Kind::Syncing: return TrayImage::Syncing;
    case Kind::Paused: return TrayImage::Paused;
    case Kind::Conflict:
    case Kind::Error: return TrayImage::Attention;
    // Idle and deferred share the idle image.
    default: return TrayImage::Idle;
    }
}

bool paused(const sync::SyncStatus& status) { return status.tag() == Kind::Paused; }

// True just for an idle status without a sync record; a database in any other state does not
// count.
bool never_synced(const sync::SyncStatus& status)
{
    const auto* idle = status.get<sync::SyncStatus::Idle>();
    return idle && !idle->last;
}

std::vector<TrayRow> database_rows(const StatusRow& row, const system::Clock& clock)
{
    return {TrayRow{TrayRow::Status{sync::status_text(row.second, clock)}}, TrayRow{TrayRow::SyncNow{row.first}},
            TrayRow{TrayRow::Pause{row.first, paused(row.second)}}};
}

}  // namespace

TrayModel tray_model(const std::vector<StatusRow>& rows, const system::Clock& clock)
{
    TrayModel model;
    std::string line;
    // all_of is true for an empty list, so the empty case has to be tested before this flag is
    // used.
    const bool all_paused =
        std::all_of(rows.begin(), rows.end(), [](const StatusRow& row) { return paused(row.second); });
    if (rows.empty()) {
        line = "Never synced";
    } else if (rows.size() == 1) {
        line = sync::status_text(rows[0].second, clock);
        model.image = image_of(rows[0].second.tag());
    } else if (all_paused) {
        line = "Paused";
        model.image = TrayImage::Paused;
    } else {
        const StatusRow* worst = nullptr;
        // With >= the later row wins a tie: if "a" and "b" both have errors, "b" is named. At
        // least one row is unpaused in this branch, so worst is set when the loop ends.
        for (const StatusRow& row : rows)
            if (!paused(row.second) && (!worst || severity(row.second.tag()) >= severity(worst->second.tag())))
                worst = &row;
        // Idle as the worst means that no unpaused row is in another state. Three rows of which
        // one never synced give "2 of 3 databases synced".
        if (worst->second.tag() == Kind::Idle) {
            const std::size_t total = rows.size();
            const auto never = static_cast<std::size_t>(
                std::count_if(rows.begin(), rows.end(), [](const StatusRow& row) { return never_synced(row.second); }));
            if (never == 0)
                line = fmt::format("{} databases synced", total);
            else if (never == total)
                line = "Never synced";
            else
                line = fmt::format("{} of {} databases synced", total - never, total);
        } else {
            line = fmt::format("{} - {}", database_label(worst->first), sync::status_text(worst->second, clock));
            model.image = image_of(worst->second.tag());
        }
    }
    model.tooltip = fmt::format("Tarnwick: {}", line);
    if (rows.empty()) {
        model.rows.push_back(TrayRow{TrayRow::Status{"No database syncs"}});
    } else if (rows.size() == 1) {
        model.rows = database_rows(rows[0], clock);
    } else {
        // With several databases each one's three rows move into a submenu titled with its label,
        // and the rows for all of them follow.
        for (const StatusRow& row : rows)
            model.rows.push_back(TrayRow{TrayRow::Submenu{database_label(row.first), database_rows(row, clock)}});
        model.rows.push_back(TrayRow{TrayRow::Separator{}});
        model.rows.push_back(TrayRow{TrayRow::SyncAll{}});
        model.rows.push_back(TrayRow{TrayRow::PauseAll{all_paused}});
    }
    model.rows.push_back(TrayRow{TrayRow::Separator{}});
    model.rows.push_back(TrayRow{TrayRow::Open{}});
    model.rows.push_back(TrayRow{TrayRow::Quit{}});
    return model;
}

void schedule_tray_redraw(AppHandle& app)
{
    // The posted call keeps a reference to app, which must still exist when the main thread runs
    // it.
    app.shell().post([&app] { redraw_tray(app); });
}

void redraw_tray(AppHandle& app)
{
    // A redraw may come before the environment or the tray exists; it is then dropped.
    const auto environment = app.states().try_state<SyncEnvironment>();
    if (!environment || !environment->show_tray)
        return;
    environment->show_tray(tray_model(snapshot_workers(app.state().sync_workers), environment->clock));
}

}  // namespace tarnwick::app
