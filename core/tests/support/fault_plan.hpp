#pragma once
// File operations for tests that fail where a test says: a rule names an operation, a piece of
// the path's text and the error number to answer. Every call is logged.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "system/file_ops.hpp"

namespace tarnwick::testing {

struct LoggedCall {
    system::FileOp op;
    std::filesystem::path path;
};

class FaultPlan {
public:
    FaultPlan() = default;
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;

    // Fails the calls of `op` whose path contains `part` (every one, or only the first `times`).
    FaultPlan& fail(system::FileOp op, std::string part, int errnum, int times = -1);
    // Runs `action` before each call; it may fail the call by answering an error number.
    FaultPlan& before_each(std::function<std::optional<int>(const system::FileCall&)> action);

    const system::FileOps& ops() const { return ops_; }
    const std::vector<LoggedCall>& calls() const { return calls_; }
    int count(system::FileOp op) const;

private:
    struct Rule {
        system::FileOp op;
        std::string part;
        int errnum;
        int times;
    };

    std::optional<int> decide(const system::FileCall& call);

    std::vector<Rule> rules_;
    std::function<std::optional<int>(const system::FileCall&)> action_;
    std::vector<LoggedCall> calls_;
    system::FileOps ops_{[this](const system::FileCall& call) { return decide(call); }};
};

}  // namespace tarnwick::testing
