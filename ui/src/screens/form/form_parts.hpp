#pragma once
// The small pieces the dialogs' forms are built from, written once: a label for an input, the
// dialog's error line, a submit button, a check box, an input bound to a text of the state, and
// the status line shown while a slow command runs.
#include "logic/vnode.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::ui {

VNode label_for(std::string_view id, std::string_view text);
// The open dialog's error line (role "alert", class "error"), or nothing.
VNode error_line(const std::optional<std::string>& error);
VNode submit_button(std::string_view label);
VNode check_box(std::string_view label, bool on, std::function<void(bool)> set);
// A text input or textarea whose typing goes straight into a text of the state.
VNode bound_input(VNode node, std::string value, std::function<void(std::string)> set);
// A status line with a spinner, for a command that takes a while.
VNode working_line(std::string_view text);

}  // namespace tarnwick::ui
