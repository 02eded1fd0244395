#pragma once
// Wakes everyone who waits for the next unlock (SSH clients that found the vault locked): each
// waiter holds a receiver made before it looked at the vault, so an unlock in between is seen.

#include "runtime/broadcast.hpp"
#include "runtime/signal.hpp"

namespace tarnwick::app {

class UnlockNotify {
public:
    void notify_waiters() { (void)sender_.send(runtime::Signal{}); }
    // A receiver of the unlocks from now on.
    runtime::BroadcastReceiver<runtime::Signal> subscribe() const { return sender_.subscribe(); }

private:
    runtime::BroadcastSender<runtime::Signal> sender_ = runtime::broadcast<runtime::Signal>(1).first;
};

}  // namespace tarnwick::app
