#pragma once
// The SSH agent's remembered approvals: which keys the user allowed for which client for the rest
// of the unlocked period. Cleared on every lock and when the agent restarts.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace tarnwick::app {

class SshApprovals {
public:
    void remember(std::string approval)
    {
        const std::lock_guard lock(mutex_);
        approvals_.insert(std::move(approval));
    }
    bool contains(const std::string& approval) const
    {
        const std::lock_guard lock(mutex_);
        return approvals_.contains(approval);
    }
    // A new generation first, so that an approval asked for before the clearing and granted
    // after it can tell that it came too late.
    void clear()
    {
        const std::lock_guard lock(mutex_);
        ++generation_;
        approvals_.clear();
    }
    std::uint64_t generation() const
    {
        const std::lock_guard lock(mutex_);
        return generation_;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> approvals_;
    std::uint64_t generation_ = 0;
};

}  // namespace tarnwick::app
