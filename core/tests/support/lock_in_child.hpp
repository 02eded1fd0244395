#pragma once
// Another process holding a database's file lock: a forked child takes lock_database on the path,
// does what the test asks while it holds it, and keeps it until released.

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace tarnwick::testing {

class LockInChild {
public:
    // Returns once the child holds the lock, or could not take it (held() is false then).
    // `while_locked` runs in the child, right after the lock is taken.
    explicit LockInChild(const std::filesystem::path& database, const std::function<void()>& while_locked = {});
    ~LockInChild() { release(); }
    LockInChild(const LockInChild&) = delete;
    LockInChild& operator=(const LockInChild&) = delete;

    bool held() const { return held_; }
    // Lets the child drop the lock and end, and reaps it; nothing the second time.
    void release();

private:
    pid_t child_ = -1;
    int release_fd_ = -1;
    bool held_ = false;
};

}  // namespace tarnwick::testing
