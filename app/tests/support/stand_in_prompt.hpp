#pragma once
// A system password prompt for tests: usable or not as the test says, and answering each confirm
// with the next scripted result (a confirmation when the script is empty). It counts its
// questions and can run a step while "the dialog is open".

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "state/quick_unlock.hpp"

namespace tarnwick::app::testing {

class StandInPrompt final : public UnlockPrompt {
public:
    std::optional<std::string> unavailable() override
    {
        const std::lock_guard lock(mutex_);
        return reason;
    }
    UnlockResult confirm() override
    {
        std::function<void()> step;
        UnlockResult answer;
        {
            const std::lock_guard lock(mutex_);
            ++confirms;
            step = std::exchange(while_open, nullptr);
            if (!answers.empty()) {
                answer = std::move(answers.front());
                answers.pop_front();
            }
        }
        if (step)
            step();
        return answer;
    }

    void set_reason(std::optional<std::string> text)
    {
        const std::lock_guard lock(mutex_);
        reason = std::move(text);
    }
    void answer_next(UnlockResult result)
    {
        const std::lock_guard lock(mutex_);
        answers.push_back(std::move(result));
    }
    int confirm_count()
    {
        const std::lock_guard lock(mutex_);
        return confirms;
    }
    // Runs once, inside the next confirm.
    void during_next_confirm(std::function<void()> step)
    {
        const std::lock_guard lock(mutex_);
        while_open = std::move(step);
    }

private:
    std::mutex mutex_;
    std::optional<std::string> reason;
    std::deque<UnlockResult> answers;
    std::function<void()> while_open;
    int confirms = 0;
};

}  // namespace tarnwick::app::testing
