#pragma once
// The icon chooser the entry and group editors embed: the current icon as a button that opens a
// grid of the built-in icons.
#include "logic/host.hpp"
#include "logic/lifetime.hpp"
#include "logic/vnode.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace tarnwick::ui {

class IconPicker {
public:
    // `icon` none shows `fallback`; a number outside the set is shown and named as icon 0.
    VNode render(Host& host, std::optional<std::int64_t> icon, std::int64_t fallback,
                 std::function<void(std::int64_t)> on_pick);
    bool is_open() const { return open_; }

private:
    VNode grid(Host& host, std::int64_t current, bool known, const std::function<void(std::int64_t)>& on_pick);

    Lifetime life_;
    bool open_ = false;
};

}  // namespace tarnwick::ui
