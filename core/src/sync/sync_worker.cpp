/*
 * Runs a loop that waits for timers, file watcher signals, resume wakes and control messages, and
 * starts a sync pass for those that call for one. start_sync_worker makes the control channel and
 * the status cell, spawns the loop and hands the caller the other ends. Passes are awaited inside
 * the loop, so one worker never runs two at once. Each pass publishes Syncing, does its work on
 * the blocking pool, reads the state file and settles on a status, which is published again
 * periodically until the next pass replaces it.
 */
#include "sync/sync_worker.hpp"

#include <utility>

#include "sync/state_file.hpp"
#include "sync/sync_task.hpp"

namespace tarnwick::sync {

namespace {

constexpr std::string_view conflict_title = "Sync conflict";
constexpr std::string_view conflict_body = "Both copies changed and could not be merged. Choose a side in the sync panel.";
constexpr std::string_view failure_title = "Sync failed";
constexpr std::string_view watcher_stopped = "the file watcher stopped";

using StateResult = kdbxmill::Result<SyncState, SyncError>;

// The state file read on the blocking pool; a job that gave no result reads as the task's failure.
runtime::Task<StateResult> load_state_blocking(runtime::Runtime& runtime, std::filesystem::path state_file,
                                               const system::FileOps& files)
{
    // The job owns the path but only refers to files, which must outlive it.
    auto job = runtime.spawn_blocking([state_file = std::move(state_file), &files] {
        return load_sync_state(state_file, files);
    });
    auto joined = co_await job;
    if (!joined)
        co_return kdbxmill::fail(SyncError{SyncError::State{"the sync task failed: " + joined.error().message()}});
    co_return std::move(*joined);
}

// SyncNow and the two resolve requests run even while paused, because they come from explicit
// control messages.
bool skipped_while_paused(SyncRequest request)
{
    return request == SyncRequest::Automatic || request == SyncRequest::AfterResume;
}

// Holds what lasts from one wake to the next. run() and the coroutines it awaits work through
// this, so the object must stay in place until run() has finished.
class Worker {
public:
    // current_ is read from status_, which is declared before it and therefore already
    // initialised.
    Worker(WorkerEnvironment environment, WorkerInputs inputs, runtime::Receiver<SyncControl> control,
           runtime::StatusWriter<SyncStatus> status)
        : env_(environment),
          in_(std::move(inputs)),
          control_(std::move(control)),
          status_(std::move(status)),
          current_(status_.get())
    {
    }

    runtime::Task<void> run()
    {
        // Without an interval, or with one of zero or less, poll_ stays empty and no pass is
        // started by polling.
        if (in_.poll_interval && *in_.poll_interval > std::chrono::nanoseconds::zero())
            poll_.emplace(env_.timers, *in_.poll_interval);
        republish_.emplace(env_.timers, republish_period);
        // Takes the first tick here, so that the loop begins with a later one.
        co_await republish_->tick();
        for (;;) {
            const bool go_on = co_await wait_and_act();
            if (!go_on)
                co_return;
        }
    }

private:
    // Waits for the first of the six sources, starting at a random one, and acts on it; false
    // when the worker ends.
    runtime::Task<bool> wait_and_act()
    {
        // A source that is switched off goes to select as an empty optional, which keeps the
        // positions of the others unchanged.
        std::optional<runtime::TickEvent> poll_tick;
        if (poll_)
            poll_tick.emplace(poll_->tick());
        std::optional<runtime::SleepEvent> deadline_reached;
        if (deadline_)
            deadline_reached.emplace(runtime::sleep_until(env_.timers, *deadline_));
        std::optional<runtime::BroadcastRecvEvent<runtime::Signal>> resumed;
        if (listening_for_resume_)
            resumed.emplace(in_.resume.recv());

        // The case numbers and std::get indices below follow the order of these arguments after
        // fair_; reordering them means changing both.
        auto fired = co_await runtime::select(fair_, std::move(poll_tick), in_.watcher_signals.recv(),
                                              std::move(deadline_reached), std::move(resumed), republish_->tick(),
                                              control_.recv());
        switch (fired.index()) {
        case 0:
            co_await pass(SyncRequest::Automatic);
            co_return true;
        case 1:
            // An empty value means that the signals have ended. The worker stops, leaving this
            // error as its last published status.
            if (!std::get<1>(fired)) {
                status_.publish(SyncStatus::Error{std::string(watcher_stopped)});
                co_return false;
            }
            co_await pass(SyncRequest::Automatic);
            co_return true;
        case 2:
            // Without the reset, the deadline already passed would fire again on every round.
            deadline_.reset();
            co_await pass(SyncRequest::Automatic);
            co_return true;
        case 3:
            // A lag (wakes missed while busy) counts as a wake; only a closed channel does not.
            if (!std::get<3>(fired) && std::get<3>(fired).error().kind == runtime::BroadcastError::Kind::Closed) {
                // A closed channel would answer at once each time, so it is left out of later
                // rounds; the other sources carry on.
                listening_for_resume_ = false;
                co_return true;
            }
            co_await pass(SyncRequest::AfterResume);
            co_return true;
        case 4:
            publish_settled();
            co_return true;
        default:
            break;
        }
        const bool go_on = co_await on_control(std::move(std::get<5>(fired)));
        co_return go_on;
    }

    runtime::Task<bool> on_control(std::optional<SyncControl> message)
    {
        // No message means the control channel has closed, which ends the worker just as Stop
        // does.
        if (!message)
            co_return false;
        switch (message->kind()) {
        case SyncControl::Kind::LocalChange:
            // Each change replaces the deadline, so a burst of writes leads to one pass. With a
            // delay of 2 s, changes handled at 0 s and 1.5 s give a pass at 3.5 s.
            deadline_ = env_.timers.now() + in_.local_change_delay;
            break;
        case SyncControl::Kind::SyncNow:
            co_await pass(SyncRequest::SyncNow);
            break;
        case SyncControl::Kind::Pause:
            set_paused(message->argument() != 0);
            break;
        case SyncControl::Kind::Resolve:
            // Argument 0 keeps this side's copy; any other value takes the server's.
            co_await pass(message->argument() == 0 ? SyncRequest::ResolveMine : SyncRequest::ResolveTheirs);
            break;
        case SyncControl::Kind::Stop:
            co_return false;
        }
        co_return true;
    }

    // Ending a pause starts no pass: requests skipped meanwhile are not remembered, so syncing
    // goes on with the next wake.
    void set_paused(bool paused)
    {
        if (paused == paused_)
            return;
        paused_ = paused;
        publish_settled();
    }

    // Nothing else is handled while the pass runs: signals and messages wait in their channels.
    runtime::Task<void> pass(SyncRequest request)
    {
        // Checked before Syncing is published, so a skipped request leaves the Paused status
        // untouched.
        if (paused_ && skipped_while_paused(request))
            co_return;
        status_.publish(SyncStatus::Syncing{});
        const SyncResult result = co_await run_sync_blocking(env_.runtime, in_.client, in_.host, request, env_.seams);
        // Read only after the pass has ended, so that it shows what the pass recorded.
        const StateResult state = co_await load_state_blocking(env_.runtime, in_.client->state_path(), *env_.seams.files);
        current_ = status_after_run(result, state);
        notify(result, request);
        // A pass run while paused updates current_, yet the status shown returns to Paused.
        publish_settled();
    }

    // A conflict is told every time; failures once per series, which an outcome or an unavailable
    // vault ends. Failures after a resume are never told: the network is often not back yet.
    void notify(const SyncResult& result, SyncRequest request)
    {
        // Any outcome ends a series of failures, Raced included, although status_after_run shows
        // that one as an error.
        if (result) {
            failure_notified_ = false;
            if (result->tag() == SyncOutcome::Tag::ConflictDetected)
                send(conflict_title, std::string(conflict_body));
            return;
        }
        if (result.error().tag() == SyncError::Tag::Unavailable) {
            failure_notified_ = false;
            return;
        }
        // A failure after a resume does not set the flag, so the next failure from another request
        // is still told.
        if (request == SyncRequest::AfterResume || failure_notified_)
            return;
        failure_notified_ = true;
        send(failure_title, result.error().message());
    }

    // Nobody listening is no failure of the worker.
    void send(std::string_view title, std::string body)
    {
        (void)in_.notifications.send(SyncNotification{std::string(title), std::move(body)});
    }

    // A pause covers current_ without overwriting it, so the last result shows again once the
    // pause ends.
    void publish_settled() { status_.publish(paused_ ? SyncStatus(SyncStatus::Paused{}) : current_); }

    WorkerEnvironment env_;
    WorkerInputs in_;
    runtime::Receiver<SyncControl> control_;
    runtime::StatusWriter<SyncStatus> status_;
    runtime::FairChoice fair_ = runtime::FairChoice::from_system();
    std::optional<runtime::Interval> poll_;
    std::optional<runtime::Interval> republish_;

    // Status left by the last pass, or the initial one before any pass has run.
    SyncStatus current_;
    bool paused_ = false;
    bool failure_notified_ = false;
    // When the pass owed to a local change is due; empty when none is owed.
    std::optional<runtime::Instant> deadline_;
    bool listening_for_resume_ = true;
};

}  // namespace

runtime::Task<void> run_worker(WorkerEnvironment environment, WorkerInputs inputs,
                               runtime::Receiver<SyncControl> control, runtime::StatusWriter<SyncStatus> status)
{
    // The worker lives in this coroutine's frame, which keeps it in place while run() is
    // suspended.
    Worker worker(environment, std::move(inputs), std::move(control), std::move(status));
    co_await worker.run();
}

SyncWorker start_sync_worker(WorkerEnvironment environment, WorkerInputs inputs, SyncStatus initial)
{
    auto [control_sender, control_receiver] = runtime::unbounded_channel<SyncControl>();
    // The initial status also becomes the worker's current_, shown until a first pass replaces it.
    auto [writer, reader] = runtime::status_cell<SyncStatus>(std::move(initial));
    auto task = environment.runtime.spawn(
        run_worker(environment, std::move(inputs), std::move(control_receiver), std::move(writer)));
    return SyncWorker{std::move(control_sender), std::move(reader), std::move(task)};
}

}  // namespace tarnwick::sync
