#pragma once
// The strength bar for the last estimate, followed by its line when there is one.
#include "logic/vnode.hpp"
#include "screens/password/password_rules.hpp"

#include <optional>
#include <vector>

namespace tarnwick::ui {

std::vector<VNode> meter(const std::optional<Strength>& strength);

}  // namespace tarnwick::ui
