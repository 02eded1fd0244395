#pragma once
// The master-password dialogs' inputs: a password input that can be shown as text, and the
// button that shows or hides it.
#include "logic/vnode.hpp"

#include <functional>
#include <string_view>

namespace tarnwick::ui {

VNode secret_input(std::string_view id, bool show, bool autofocus = false);
VNode show_button(bool show, std::function<void()> flip);

}  // namespace tarnwick::ui
