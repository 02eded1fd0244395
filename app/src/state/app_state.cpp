/*
 * Builds the shared state from what start-up prepared, and keeps the idle stamp and the question
 * counter.
 */
#include "state/app_state.hpp"

namespace tarnwick::app {
namespace {

// The channel's first receiver is dropped at once: only later subscribers listen.
runtime::BroadcastSender<VaultEvent> lock_event_sender()
{
    return runtime::broadcast<VaultEvent>(vault_event_capacity).first;
}

}  // namespace

AppState::AppState(AppStateInputs inputs)
    : config_path(std::move(inputs.config_path)),
      sync_dir(std::move(inputs.sync_dir)),
      lock_events(lock_event_sender()),
      clock(*inputs.clock)
{
    // Assigned in the body because a Guarded holds a mutex and so can't be built from a bare
    // value.
    config.value = std::move(inputs.config);
    // Idle time counts from construction, not from the clock's zero.
    last_activity.value = clock.monotonic();
    quick_unlock.store = std::move(inputs.unlock_store);
}

void touch_activity(AppState& state)
{
    const system::Clock::Monotonic now = state.clock.monotonic();
    const std::lock_guard lock(state.last_activity.mutex);
    state.last_activity.value = now;
}

std::uint64_t next_question_id(AppState& state)
{
    // fetch_add returns the old value: 0 gives id 1, and concurrent callers get different ids.
    return state.question_ids.fetch_add(1) + 1;
}

}  // namespace tarnwick::app
