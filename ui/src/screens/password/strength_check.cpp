/*
 * Debounces estimates with one timer and a counter. schedule() restarts the timer, run() reads the
 * input and asks the host, and the answer reaches on_result_ only if no newer request was made
 * meanwhile.
 */
#include "screens/password/strength_check.hpp"

#include "logic/bridge.hpp"
#include "logic/wipe.hpp"

namespace tarnwick::ui {

StrengthCheck::StrengthCheck(Host& host, std::string input_id, std::function<void(std::optional<Strength>)> on_result)
    : host_(host), input_id_(std::move(input_id)), on_result_(std::move(on_result))
{
}

StrengthCheck::~StrengthCheck()
{
    if (timer_)
        host_.clear_timer(*timer_);
}

void StrengthCheck::schedule(std::string name)
{
    std::uint64_t generation = ++generation_;
    if (timer_)
        host_.clear_timer(*timer_);
    timer_ = host_.set_timeout(delay_ms, life_.guard([this, generation, name] {
        timer_.reset();
        run(generation, name);
    }));
}

void StrengthCheck::run(std::uint64_t generation, const std::string& name)
{
    std::string password = host_.read_value(input_id_);
    // An empty input is reported at once, without a call, so an old estimate does not linger.
    if (password.empty())
        return on_result_(std::nullopt);
    Json args = Json::object({{"password", password}, {"name", name}});
    // `args` has its own copy of the password by now; that one is wiped after the call below.
    wipe(password);
    call<Strength>(host_, "password_strength", args, life_.guard([this, generation](Outcome<Strength> r) {
        // A failed call reports nothing, so the previous result stays.
        if (r && generation == generation_)
            on_result_(*r);
    }));
    args.wipe_texts();
}

}  // namespace tarnwick::ui
