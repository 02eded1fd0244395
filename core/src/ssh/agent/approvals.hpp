#pragma once
// The consents the user gave for the rest of the unlocked period: which key a terminal session
// or a client process may sign with. Shared by every connection of the agent; cleared (in a new
// generation) on every lock and every restart of the agent, never written anywhere.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <variant>

#include "ssh/keys/ssh_wire.hpp"

namespace tarnwick::ssh {

struct ApprovalSubject {
    struct Session {
        std::uint32_t leader = 0;  // the terminal session leader's process id
        friend bool operator==(const Session&, const Session&) = default;
    };
    struct Process {
        std::uint32_t pid = 0;
        friend bool operator==(const Process&, const Process&) = default;
    };
    std::variant<Session, Process> value;
    friend bool operator==(const ApprovalSubject&, const ApprovalSubject&) = default;
};

// With the start time beside the process id, one approval names one process instance: a
// reused id does not inherit it.
struct Approval {
    ApprovalSubject subject;
    std::string started;
    Bytes key;  // the public key blob
    friend bool operator==(const Approval&, const Approval&) = default;
};

struct ApprovalHash {
    std::size_t operator()(const Approval& approval) const noexcept;
};

class SshApprovals {
public:
    static constexpr std::uint64_t max_open_prompts = 3;

    bool contains(const Approval& approval) const;
    // Kept only while no clearing happened since `generation` was read.
    void insert(Approval approval, std::uint64_t generation);
    // A new generation, and nothing remembered.
    void clear();
    std::uint64_t generation() const { return generation_.load(); }

    // One more prompt open or waiting its turn, unless three are already; false then.
    bool try_open_prompt();
    void close_prompt();
    // Prompt ids from 0, never reused.
    std::uint64_t take_prompt_id() { return next_prompt_id_.fetch_add(1); }

private:
    mutable std::mutex mutex_;
    std::unordered_set<Approval, ApprovalHash> approved_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::uint64_t> open_prompts_{0};
    std::atomic<std::uint64_t> next_prompt_id_{0};
};

}  // namespace tarnwick::ssh
