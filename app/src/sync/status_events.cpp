/*
 * Turns sync statuses into JSON and carries worker output outward on two paths. Status changes go
 * from sync_status_task through emit_sync_status to the shell, followed by a tray redraw; a
 * worker's notices go through forward_reports into one shared channel, which notify_sync_result
 * empties into desktop notifications. The loops are coroutines that end when their channel or
 * status source reports its end.
 */
#include "sync/status_events.hpp"

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "state/worker_registry.hpp"
#include "sync/status_json.hpp"
#include "sync/tray_model.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

// dump() throws on a string that is not valid UTF-8; catching that here gives callers an error
// value instead.
kdbxmill::Result<std::string, std::string> compact(const nlohmann::ordered_json& value)
{
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& error) {
        return kdbxmill::fail(std::string(error.what()));
    }
}

}  // namespace

kdbxmill::Result<std::string, std::string> status_event_json(const std::filesystem::path& path,
                                                             const sync::SyncStatus& status)
{
    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["path"] = path.native();
    // Held in a named variable because items() refers to the object it walks and does not keep it
    // alive.
    const nlohmann::ordered_json members = status_json(status);
    for (const auto& [key, value] : members.items())
        event[key] = value;
    return compact(event);
}

kdbxmill::Result<std::string, std::string> status_reply_json(const sync::SyncStatus& status)
{
    return compact(status_json(status));
}

void emit_sync_status(AppHandle& app, const std::filesystem::path& path, const sync::SyncStatus& status)
{
    if (auto payload = status_event_json(path, status))
        app.shell().emit("sync-status", *payload);
    else
        fmt::print(stderr, "could not emit {}: {}\n", "sync-status", payload.error());
    schedule_tray_redraw(app);
}

// The path and the reader are taken by value, since the coroutine's frame must own them across
// suspensions; app is a reference and has to outlive the task.
runtime::Task<void> sync_status_task(AppHandle& app, std::filesystem::path path,
                                     runtime::StatusReader<sync::SyncStatus> status)
{
    emit_sync_status(app, path, status.get());
    for (;;) {
        const auto changed = co_await status.changed();
        if (!changed)
            co_return;
        emit_sync_status(app, path, status.get());
    }
}

runtime::Task<void> forward_reports(std::filesystem::path path, runtime::Receiver<sync::SyncNotification> notices,
                                    runtime::UnboundedSender<SyncReport> reports)
{
    for (;;) {
        std::optional<sync::SyncNotification> notice = co_await notices.recv();
        if (!notice)
            co_return;
        if (!reports.send(SyncReport{path, std::move(notice->title), std::move(notice->body)}))
            co_return;
    }
}

runtime::Task<void> notify_sync_result(AppHandle& app, runtime::Receiver<SyncReport> reports)
{
    for (;;) {
        std::optional<SyncReport> report = co_await reports.recv();
        if (!report)
            co_return;
        AppState& state = app.state();
        // Keeps receiving while quitting, so waiting reports are discarded and the loop still ends
        // with the channel.
        if (state.quitting.load())
            continue;
        const std::size_t rows = snapshot_workers(state.sync_workers).size();
        const std::string title =
            rows < 2 ? report->title : fmt::format("{} - {}", report->title, database_label(report->path));
        app.shell().notify(title, report->body);
    }
}

std::string database_label(const std::filesystem::path& path)
{
    // "/data/vault.old.kdbx" gives "vault.old"; "/data/" has an empty file name and gives the
    // whole path.
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return system::path_text(path);
    return system::path_text(name.stem());
}

}  // namespace tarnwick::app
