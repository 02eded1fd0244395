#pragma once
// The SSH agent's remembered approvals: which keys the user allowed for which client for the rest
// of the unlocked period. Cleared on every lock and when the agent restarts.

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
    void clear()
    {
        const std::lock_guard lock(mutex_);
        approvals_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> approvals_;
};

}  // namespace tarnwick::app
