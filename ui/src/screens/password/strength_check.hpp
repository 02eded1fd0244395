#pragma once
// Estimates the password in one input 300 ms after the last request; an answer for older text
// than the newest request is dropped.
#include "logic/host.hpp"
#include "logic/lifetime.hpp"
#include "screens/password/password_rules.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarnwick::ui {

class StrengthCheck {
public:
    StrengthCheck(Host& host, std::string input_id, std::function<void(std::optional<Strength>)> on_result);
    ~StrengthCheck();
    StrengthCheck(const StrengthCheck&) = delete;
    StrengthCheck& operator=(const StrengthCheck&) = delete;

    void schedule(std::string name);

    static constexpr int delay_ms = 300;

private:
    void run(std::uint64_t generation, const std::string& name);

    Host& host_;
    Lifetime life_;
    std::string input_id_;
    std::function<void(std::optional<Strength>)> on_result_;
    std::optional<Host::TimerId> timer_;
    std::uint64_t generation_ = 0;
};

}  // namespace tarnwick::ui
