/*
 * Brings the running sync workers in line with the configuration. supervise_sync compares the
 * wanted specs with the running ones, stops and joins the outdated workers, then builds the
 * missing ones through start_worker and records either a worker or a failure for each. The worker
 * set is shared with the tray and the notifications, so its mutex is taken in short stretches,
 * while supervise_lock keeps whole passes apart. The stop functions take workers out of the same
 * set, and the exit path does so under a time limit.
 */
#include "sync/supervisor.hpp"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "runtime/broadcast.hpp"
#include "runtime/channel.hpp"
#include "services/browser_manifest.hpp"
#include "sync/app_sync_host.hpp"
#include "sync/file_watch.hpp"
#include "sync/keyring.hpp"
#include "sync/remote_url.hpp"
#include "sync/resume_watch.hpp"
#include "sync/state_file.hpp"
#include "sync/status_events.hpp"
#include "sync/sync_environment.hpp"
#include "sync/sync_worker.hpp"
#include "sync/tray_model.hpp"
#include "system/file_watcher.hpp"
#include "system/path_text.hpp"
#include "util/panic.hpp"

namespace tarnwick::app {
namespace {

using Wanted = std::map<std::filesystem::path, WorkerSpec, PathOrder>;

// One budget for the whole exit, turned into a single deadline in stop_sync_workers.
constexpr std::chrono::seconds exit_wait{10};

// The two global settings are copied into each spec, so changing the poll interval from 300 to 600
// makes all the specs differ from the running ones and restarts those workers.
Wanted wanted_workers(const config::Config& config)
{
    std::vector<std::pair<std::filesystem::path, WorkerSpec>> list;
    for (const config::DatabaseEntry& entry : config.database)
        if (entry.remote_url && entry.username)
            list.emplace_back(entry.path, WorkerSpec{*entry.remote_url, *entry.username,
                                                     config.settings.backups_to_keep,
                                                     config.settings.poll_interval_secs});
    Wanted wanted;
    // The first entry for a path counts, as everywhere else the configuration is read.
    for (auto& [path, spec] : list)
        wanted.try_emplace(std::move(path), std::move(spec));
    return wanted;
}

struct Started {
    runtime::UnboundedSender<sync::SyncControl> control;
    runtime::StatusReader<sync::SyncStatus> status;
    runtime::JoinHandle<void> task;
};

// Wraps the text in a SyncError so that watcher failures get their wording from the same message()
// as other sync errors.
sync::SyncError watcher_error(std::string text)
{
    return sync::SyncError{sync::SyncError::Watcher{std::move(text)}};
}

// Builds one worker, or returns the text that becomes the database's error status. The steps that
// can fail come first and return early; what they built by then is released by its destructors,
// and no task has been spawned yet. The caller must not hold sync_workers, which is locked briefly
// here.
kdbxmill::Result<Started, std::string> start_worker(AppHandle& app, SyncEnvironment& environment,
                                                    const std::filesystem::path& path, const WorkerSpec& spec)
{
    AppState& state = app.state();
    std::optional<runtime::BroadcastReceiver<runtime::Signal>> resume;
    std::optional<runtime::UnboundedSender<SyncReport>> reports;
    {
        const std::lock_guard lock(state.sync_workers.mutex);
        if (!state.sync_workers.value.wake || !state.sync_workers.value.reports)
            kdbxmill::panic("started");
        // The worker gets its own subscription to the resume signal and its own copy of the report
        // sender, both taken under the lock so that the slow steps below can run without it.
        resume.emplace(state.sync_workers.value.wake->subscribe());
        reports.emplace(*state.sync_workers.value.reports);
    }
    // Checked before the keyring is read, so no password is fetched for an address that is
    // refused.
    if (auto checked = sync::check_remote_url(spec.remote_url); !checked)
        return kdbxmill::fail(
            fmt::format("{}: an address that was refused: {}", system::path_text(path), checked.error().message()));
    // The account name is made from both the user name and the address, so after a change to
    // either one a different keyring entry may be asked for.
    auto password = environment.keyring->read(keyring_account(spec.username, spec.remote_url));
    if (!password)
        return kdbxmill::fail(
            fmt::format("no password for {} at {}: {}", spec.username, spec.remote_url, password.error().text));
    const std::filesystem::path state_file = sync::state_file_path(state.sync_dir, path);
    // The lambda is called on the spot; it exists to give the account a scope that ends as soon as
    // the client is built.
    auto client = [&] {
        sync::RemoteAccount account{spec.remote_url, spec.username, std::move(*password)};
        return sync::Client::create(account, path, state_file, spec.backups_to_keep, environment.client_options);
        // The account, and the password with it, is wiped here.
    }();
    if (!client)
        return kdbxmill::fail(client.error().message());
    // An interval of 0 leaves this empty, which means no poll interval is handed to the worker;
    // 300 becomes 300 seconds.
    std::optional<std::chrono::nanoseconds> poll;
    if (spec.poll_interval_secs > 0)
        poll = std::chrono::seconds(spec.poll_interval_secs);

    auto [notice_sender, notice_receiver] = runtime::unbounded_channel<sync::SyncNotification>();
    std::shared_ptr<sync::SyncHost> host = make_app_sync_host(app, path);
    // The watch is set on the folder, and the handler is given the file's name, so both parts must
    // exist. A bare "vault.kdbx" has an empty parent and is refused, and "/data/" is refused for
    // its empty file name.
    const std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        return kdbxmill::fail(watcher_error(fmt::format("{} has no parent directory", system::path_text(path))).message());
    const std::filesystem::path name = path.filename();
    if (name.empty())
        return kdbxmill::fail(watcher_error(fmt::format("{} has no file name", system::path_text(path))).message());
    auto [event_sender, event_receiver] = runtime::channel<runtime::Signal>(sync::file_events_capacity);
    // The callback holds a share of the handler, which keeps it alive for as long as the watcher
    // keeps the callback.
    auto handler = std::make_shared<sync::WatchHandler>(name, std::move(event_sender));
    auto watcher = system::FileWatcher::watch_directory(
        folder, [handler](kdbxmill::Result<system::FsEvent, kdbxmill::IoError> event) {
            handler->handle_event(std::move(event));
        });
    if (!watcher)
        return kdbxmill::fail(watcher_error(watcher.error().message()).message());
    // Only now, with nothing left to fail, do the tasks start.
    (void)environment.runtime.spawn(forward_reports(path, std::move(notice_receiver), std::move(*reports)));
    // File events take two hops: the handler fills the event channel, and watch_file reads that,
    // applies the debounce delay and writes to this signal channel, which the worker listens to.
    auto [signal_sender, signal_receiver] = runtime::channel<runtime::Signal>(sync::worker_signal_capacity);
    (void)environment.runtime.spawn(
        sync::watch_file(environment.timers, sync::debounce_delay, std::move(event_receiver), std::move(signal_sender)));
    // An unreadable state file does not fail the start: the worker still runs, with the load error
    // as its first status.
    auto loaded = sync::load_sync_state(state_file);
    sync::SyncStatus initial = loaded ? sync::status_from_state(*loaded)
                                      : sync::SyncStatus(sync::SyncStatus::Error{loaded.error().message()});
    // Ownership of the watcher, the client, the host and the channel ends passes to the worker
    // here; the moved-from locals must not be used afterwards.
    sync::WorkerInputs inputs{
        .watcher = std::move(*watcher),
        .watcher_signals = std::move(signal_receiver),
        .poll_interval = poll,
        .local_change_delay = sync::local_change_delay,
        .client = std::move(*client),
        .host = std::move(host),
        .resume = std::move(*resume),
        .notifications = std::move(notice_sender),
    };
    sync::SyncWorker worker = sync::start_sync_worker(
        sync::WorkerEnvironment{environment.runtime, environment.timers, sync::SyncSeams{.clock = &environment.clock}},
        std::move(inputs), std::move(initial));
    return Started{std::move(worker.control), std::move(worker.status), std::move(worker.task)};
}

// Once per process: the resume detector and the notification task.
void start_shared_tasks(AppHandle& app, SyncEnvironment& environment, WorkerSet& set)
{
    // Each slot is tested by itself, so repeated supervision passes reuse what is there. The
    // caller holds the sync_workers mutex, which makes the test and the fill one step.
    if (!set.wake) {
        auto [sender, receiver] = runtime::broadcast<runtime::Signal>(1);
        // The detector gets a sender of its own; the first receiver is not needed.
        (void)environment.runtime.spawn(
            sync::watch_resume(environment.clock, environment.timers, sync::ResumeSettings{}, sender));
        set.wake.emplace(std::move(sender));
    }
    if (!set.reports) {
        auto [sender, receiver] = runtime::unbounded_channel<SyncReport>();
        (void)environment.runtime.spawn(notify_sync_result(app, std::move(receiver)));
        // The sender kept here is the one start_worker copies for each new worker.
        set.reports.emplace(std::move(sender));
    }
}

}  // namespace

void apply_services(AppHandle& app)
{
    AppState& state = app.state();
    // Works on a copy, so that the long supervision does not run inside with().
    const config::Config copy = state.config.with([](const config::Config& config) { return config; });
    supervise_sync(app, copy);
    // Only switching the integration off withdraws the manifest; here it is rewritten, so that a
    // program that moved is found again.
    if (!copy.settings.browser_integration)
        return;
    if (auto pointed = set_browser_manifest(app.services(), true); !pointed)
        fmt::print(stderr, "could not point Firefox at the app: {}\n", pointed.error());
}

void apply_services_job(AppHandle& app)
{
    apply_services(app);
}

void supervise_sync(AppHandle& app, const config::Config& config)
{
    AppState& state = app.state();
    SyncEnvironment& environment = sync_environment(app);
    // Held for the whole pass, joins and starts included; otherwise two passes could both find the
    // same worker missing and start it twice.
    const std::lock_guard supervising(state.supervise_lock);
    const Wanted wanted = wanted_workers(config);
    std::vector<runtime::JoinHandle<void>> stale_tasks;
    std::vector<std::pair<std::filesystem::path, WorkerSpec>> to_start;
    {
        const std::lock_guard lock(state.sync_workers.mutex);
        WorkerSet& set = state.sync_workers.value;
        start_shared_tasks(app, environment, set);
        for (auto running = set.workers.begin(); running != set.workers.end();) {
            // A worker stays only if its database is still wanted with an equal spec. One with a
            // changed spec is erased here, so the search below finds it missing and it is
            // restarted in this same pass.
            const auto want = wanted.find(running->first);
            if (want != wanted.end() && want->second == running->second.spec) {
                ++running;
                continue;
            }
            (void)running->second.control.send(sync::SyncControl::stop());
            stale_tasks.push_back(std::move(running->second.task));
            running = set.workers.erase(running);
        }
        // Has to follow the erasing loop. Databases that failed to start earlier are not among the
        // workers, so each pass tries them again.
        for (const auto& [path, spec] : wanted)
            if (!set.workers.contains(path))
                to_start.emplace_back(path, spec);
        // Drops the errors of databases that are no longer wanted; the others keep theirs until a
        // start succeeds or fails anew.
        std::erase_if(set.failed, [&](const auto& failed) { return !wanted.contains(failed.first); });
    }
    // The old workers must have ended before their replacements start, or two workers could handle
    // the same database and state file at once. sync_workers is free again by now, so status
    // readers are not held up.
    join_workers(std::move(stale_tasks));
    std::vector<std::pair<std::filesystem::path, sync::SyncStatus>> failures;
    for (const auto& [path, spec] : to_start) {
        auto started = start_worker(app, environment, path, spec);
        const std::lock_guard lock(state.sync_workers.mutex);
        WorkerSet& set = state.sync_workers.value;
        if (started) {
            set.failed.erase(path);
            (void)environment.runtime.spawn(sync_status_task(app, path, started->status));
            set.workers.insert_or_assign(path, SyncWorkerRecord{spec, std::move(started->control),
                                                                std::move(started->status), std::move(started->task)});
        } else {
            sync::SyncStatus failed{sync::SyncStatus::Error{std::move(started.error())}};
            // A database that cannot start has no status task, so its error is stored here and
            // collected for the emits after the loop.
            set.failed.insert_or_assign(path, failed);
            failures.emplace_back(path, std::move(failed));
        }
    }
    for (const auto& [path, status] : failures)
        emit_sync_status(app, path, status);
    // Needed even when nothing failed, since workers may have been added or removed.
    schedule_tray_redraw(app);
}

void join_workers(std::vector<runtime::JoinHandle<void>> tasks)
{
    // The workers were told to stop beforehand, so their endings overlap: tasks that need 2 and 5
    // seconds take about 5 together, not 7.
    for (const runtime::JoinHandle<void>& task : tasks)
        (void)task.join();
}

// Returns at once when no worker runs for the path. The configuration is not touched, so a later
// supervision that still wants this database starts a worker again.
void stop_sync_worker(AppState& state, const std::filesystem::path& path)
{
    const std::lock_guard supervising(state.supervise_lock);
    std::optional<SyncWorkerRecord> worker;
    {
        const std::lock_guard lock(state.sync_workers.mutex);
        auto found = state.sync_workers.value.workers.find(path);
        if (found == state.sync_workers.value.workers.end())
            return;
        // The record is moved out before the erase, so the stop and the join can happen after the
        // mutex is released.
        worker.emplace(std::move(found->second));
        state.sync_workers.value.workers.erase(found);
    }
    (void)worker->control.send(sync::SyncControl::stop());
    (void)worker->task.join();
}

void stop_sync_workers(AppHandle& app)
{
    AppState& state = app.state();
    // Set before the workers stop, so that notify_sync_result shows nothing for reports that
    // arrive during the exit.
    state.quitting.store(true);
    // The lock and the joins share this one point in time: if 4 seconds go on the lock, 6 are left
    // for the joins.
    const auto deadline = std::chrono::steady_clock::now() + exit_wait;
    // A supervision that joins a worker in a long request must not hold the exit past the bound.
    std::unique_lock supervising(state.supervise_lock, deadline);
    std::vector<runtime::JoinHandle<void>> tasks;
    {
        const std::lock_guard lock(state.sync_workers.mutex);
        WorkerSet& set = state.sync_workers.value;
        // Drops the set's own sender; the copies held by forward_reports tasks are separate.
        set.reports.reset();
        // All workers are told to stop before the first join, so they wind down side by side
        // within the one deadline.
        for (auto& [path, worker] : set.workers) {
            (void)worker.control.send(sync::SyncControl::stop());
            tasks.push_back(std::move(worker.task));
        }
        set.workers.clear();
    }
    // A join that times out means the deadline has passed, so the remaining tasks would get no
    // time either.
    for (const runtime::JoinHandle<void>& task : tasks)
        if (!task.join_until(deadline))
            break;
    schedule_tray_redraw(app);
}

}  // namespace tarnwick::app
