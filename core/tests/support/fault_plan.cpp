/*
 * Answers each file call with an error number, or with none to let it pass. The callable in ops()
 * holds this object's address and leads to decide(), so the plan must outlive its users. The call
 * is logged first, then the action may answer, then the rules are tried in the order added.
 */
#include "support/fault_plan.hpp"

#include <algorithm>

namespace tarnwick::testing {

FaultPlan& FaultPlan::fail(system::FileOp op, std::string part, int errnum, int times)
{
    rules_.push_back(Rule{op, std::move(part), errnum, times});
    return *this;
}

FaultPlan& FaultPlan::before_each(std::function<std::optional<int>(const system::FileCall&)> action)
{
    action_ = std::move(action);
    return *this;
}

int FaultPlan::count(system::FileOp op) const
{
    return static_cast<int>(std::ranges::count(calls_, op, &LoggedCall::op));
}

std::optional<int> FaultPlan::decide(const system::FileCall& call)
{
    calls_.push_back(LoggedCall{call.op, call.path});
    if (action_) {
        if (const auto errnum = action_(call))
            return errnum;
    }
    for (Rule& rule : rules_) {
        if (rule.op != call.op || rule.times == 0 || call.path.native().find(rule.part) == std::string::npos)
            continue;
        // Two times counts 2, 1, 0 and the rule is then skipped; a negative count never runs down.
        // A call uses up only the first rule that matches.
        if (rule.times > 0)
            --rule.times;
        return rule.errnum;
    }
    return std::nullopt;
}

}  // namespace tarnwick::testing
