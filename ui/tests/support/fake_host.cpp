#include "support/fake_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick::ui::testing {

void FakeHost::invoke(std::string_view command, const Json& args, std::function<void(Settled)> done)
{
    invocations.push_back(std::make_unique<Invocation>(Invocation{std::string(command), args, std::move(done)}));
}

void FakeHost::listen(std::string_view event, std::function<void(const Json&)> handler,
                      std::function<void(std::function<void()>)> registered)
{
    auto l = std::make_shared<Listener>(Listener{std::string(event), std::move(handler)});
    listeners_.push_back(l);
    auto finish = [l, registered = std::move(registered)] {
        registered([l] { l->active = false; });
    };
    if (hold_registrations)
        held_registrations.push_back(std::move(finish));
    else
        finish();
}

Host::TimerId FakeHost::set_timeout(int ms, std::function<void()> fn)
{
    timers_.push_back(Timer{next_timer_, now_ + ms, 0, std::move(fn)});
    return next_timer_++;
}

Host::TimerId FakeHost::set_interval(int ms, std::function<void()> fn)
{
    timers_.push_back(Timer{next_timer_, now_ + ms, ms, std::move(fn)});
    return next_timer_++;
}

void FakeHost::clear_timer(TimerId id)
{
    std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

void FakeHost::fetch_text(std::string_view url, std::function<void(std::optional<std::string>)> done)
{
    auto it = files.find(std::string(url));
    done(it == files.end() ? std::nullopt : it->second);
}

std::vector<Invocation*> FakeHost::calls(std::string_view command)
{
    std::vector<Invocation*> out;
    for (auto& i : invocations)
        if (i->command == command)
            out.push_back(i.get());
    return out;
}

bool FakeHost::has_pending(std::string_view command)
{
    for (auto* i : calls(command))
        if (!i->settled)
            return true;
    return false;
}

Invocation& FakeHost::pending(std::string_view command)
{
    for (auto* i : calls(command))
        if (!i->settled)
            return *i;
    ADD_FAILURE() << "no call of " << command << " is waiting";
    static Invocation none;
    none = Invocation{std::string(command), Json(), [](Settled) {}};
    return none;
}

void FakeHost::settle(Invocation& call, Settled settled)
{
    call.settled = true;
    call.done(std::move(settled));
}

void FakeHost::reply(std::string_view command, Json value)
{
    settle(pending(command), Settled{true, std::move(value), std::nullopt});
}

void FakeHost::reject(std::string_view command, Rejection value)
{
    settle(pending(command), Settled{false, Json(), std::move(value)});
}

void FakeHost::reply_all(std::string_view command, const Json& value)
{
    while (has_pending(command))
        reply(command, value);
}

void FakeHost::emit(std::string_view event, const Json& payload)
{
    auto snapshot = listeners_;
    for (auto& l : snapshot)
        if (l->active && l->event == event)
            l->handler(payload);
}

std::size_t FakeHost::listeners(std::string_view event)
{
    return static_cast<std::size_t>(std::count_if(listeners_.begin(), listeners_.end(), [&](auto& l) {
        return l->active && l->event == event;
    }));
}

void FakeHost::advance(int ms)
{
    long long until = now_ + ms;
    for (;;) {
        auto next = std::min_element(timers_.begin(), timers_.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (next == timers_.end() || next->due > until)
            break;
        now_ = next->due;
        auto fn = next->fn;
        if (next->interval)
            next->due += next->interval;
        else
            timers_.erase(next);
        fn();
    }
    now_ = until;
}

void FakeHost::run_frames()
{
    auto pending_frames = std::move(frames);
    frames.clear();
    for (auto& f : pending_frames)
        f();
}

std::vector<std::string> FakeEvent::data_types() const
{
    std::vector<std::string> out;
    for (auto& [k, v] : data)
        out.push_back(k);
    return out;
}

std::string FakeEvent::get_data(std::string_view type) const
{
    auto it = data.find(std::string(type));
    return it == data.end() ? std::string() : it->second;
}

} // namespace tarnwick::ui::testing
