#pragma once
// Replies and timers may come back after the component that asked has gone; a component holds a
// Lifetime and wraps its callbacks with guard(), which drops them once it is destroyed.
#include <memory>
#include <utility>

namespace tarnwick::ui {

class Lifetime {
public:
    Lifetime() : alive_(std::make_shared<bool>(true)) {}
    ~Lifetime() { *alive_ = false; }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    template <class F>
    auto guard(F fn) const
    {
        return [alive = alive_, fn = std::move(fn)](auto&&... args) mutable {
            if (*alive)
                fn(std::forward<decltype(args)>(args)...);
        };
    }

    // As guard, for a callback that answers: once the owner is gone it answers `gone`.
    template <class R, class F>
    auto guard_or(R gone, F fn) const
    {
        return [alive = alive_, gone = std::move(gone), fn = std::move(fn)](auto&&... args) mutable -> R {
            return *alive ? fn(std::forward<decltype(args)>(args)...) : gone;
        };
    }

private:
    std::shared_ptr<bool> alive_;
};

} // namespace tarnwick::ui
