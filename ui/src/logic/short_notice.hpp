#pragma once
// A short notice ("Copied.") that clears itself 1500 ms after it was given; a second notice gets
// its own full time, since the earlier timer is cancelled.
#include "logic/host.hpp"
#include "logic/lifetime.hpp"

#include <optional>
#include <string>

namespace tarnwick::ui {

class ShortNotice {
public:
    explicit ShortNotice(Host& host) : host_(host) {}
    ~ShortNotice()
    {
        if (timer_)
            host_.clear_timer(*timer_);
    }
    ShortNotice(const ShortNotice&) = delete;
    ShortNotice& operator=(const ShortNotice&) = delete;

    void say(std::string text)
    {
        text_ = std::move(text);
        if (timer_)
            host_.clear_timer(*timer_);
        timer_ = host_.set_timeout(duration_ms, life_.guard([this] {
            text_.reset();
            timer_.reset();
            host_.request_render();
        }));
        host_.request_render();
    }
    const std::optional<std::string>& text() const { return text_; }

    static constexpr int duration_ms = 1500;

private:
    Host& host_;
    Lifetime life_;
    std::optional<std::string> text_;
    std::optional<Host::TimerId> timer_;
};

} // namespace tarnwick::ui
