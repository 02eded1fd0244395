/*
 * Remembers which subjects may sign with which keys, and counts open prompts. One mutex guards the
 * set, and clear() raises the generation under it, so no clearing can slip between the comparison
 * and the store in insert(). The prompt count is an atomic outside that lock, and each successful
 * try_open_prompt() needs one close_prompt().
 */
#include "ssh/agent/approvals.hpp"

#include <functional>
#include <string_view>

namespace tarnwick::ssh {

std::size_t ApprovalHash::operator()(const Approval& approval) const noexcept
{
    const auto* session = std::get_if<ApprovalSubject::Session>(&approval.subject.value);
    const std::uint64_t id = session ? session->leader : std::get<ApprovalSubject::Process>(approval.subject.value).pid;
    const std::string_view key(reinterpret_cast<const char*>(approval.key.data()), approval.key.size());
    std::size_t hash = std::hash<std::string_view>{}(key);
    hash ^= std::hash<std::string>{}(approval.started) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    // The low bit keeps the two kinds apart: session 5 gives 11, process 5 gives 10.
    hash ^= std::hash<std::uint64_t>{}(id << 1 | (session ? 1 : 0)) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

bool SshApprovals::contains(const Approval& approval) const
{
    const std::lock_guard lock(mutex_);
    return approved_.contains(approval);
}

void SshApprovals::insert(Approval approval, std::uint64_t generation)
{
    const std::lock_guard lock(mutex_);
    if (generation_.load() == generation)
        approved_.insert(std::move(approval));
}

void SshApprovals::clear()
{
    const std::lock_guard lock(mutex_);
    generation_.fetch_add(1);
    approved_.clear();
}

bool SshApprovals::try_open_prompt()
{
    // A failed exchange reloads open, so the limit is tested again before each retry.
    std::uint64_t open = open_prompts_.load();
    do {
        if (open >= max_open_prompts)
            return false;
    } while (!open_prompts_.compare_exchange_weak(open, open + 1));
    return true;
}

void SshApprovals::close_prompt()
{
    open_prompts_.fetch_sub(1);
}

}  // namespace tarnwick::ssh
