#pragma once
// Locking the vault when the desktop session locks and before the machine sleeps: systemd-logind
// on the system bus tells both (the session's LockedHint, the manager's PrepareForSleep).

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "util/result.hpp"

namespace tarnwick::runtime {
class Runtime;
}

namespace tarnwick::app {

class AppHandle;

// Ends a watch from any thread; a watch that has not begun to wait yet ends when it would.
class LoginWatchStop {
public:
    LoginWatchStop();
    ~LoginWatchStop();
    LoginWatchStop(const LoginWatchStop&) = delete;
    LoginWatchStop& operator=(const LoginWatchStop&) = delete;
    void stop();
    // True once the watch found the session and waits for its events.
    bool watching() const { return watching_; }

    struct Loop;
    Loop& loop() { return *loop_; }

private:
    std::unique_ptr<Loop> loop_;
    std::atomic<bool> watching_{false};
    friend kdbxmill::Result<void, std::string> watch_login1(const std::function<void()>&, LoginWatchStop&);
};

// The conversation with logind: finds our session, then calls `lock_job` for every true reading
// of LockedHint and every PrepareForSleep(true), until the bus connection ends or `stop` is used.
// The error is the D-Bus client's text. Runs its own main context on the calling thread.
kdbxmill::Result<void, std::string> watch_login1(const std::function<void()>& lock_job, LoginWatchStop& stop);

// Runs the watcher on a thread of its own for the life of the program (it is stopped when the
// application handle goes); its end with an error is one line on standard
// error, and the rest of the program goes on without it. Each lock job runs the lock routine on
// the blocking pool.
void screenlock_spawn(AppHandle& app, runtime::Runtime& runtime);
// Stops the running watcher and waits for its thread; after it no lock job reaches the runtime.
// The program calls it before the runtime goes. Without a watcher, or a second time, it does
// nothing.
void screenlock_stop(AppHandle& app);

}  // namespace tarnwick::app
