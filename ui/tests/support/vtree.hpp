#pragma once
// Reading a rendered tree in tests: nodes by class, role, tag or label, and firing handlers.
#include "logic/vnode.hpp"
#include "support/fake_host.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui::testing {

std::vector<const VNode*> find_all(const VNode& root, const std::function<bool(const VNode&)>& pred);
std::vector<const VNode*> by_class(const VNode& root, std::string_view cls);
std::vector<const VNode*> by_tag(const VNode& root, std::string_view tag);
std::vector<const VNode*> by_role(const VNode& root, std::string_view role);
// Buttons whose whole text is the label.
std::vector<const VNode*> buttons(const VNode& root, std::string_view label);
// The one node that matches; fails the test when there is not exactly one.
const VNode& only(const std::vector<const VNode*>& nodes, std::string_view what = "node");
const VNode& only_button(const VNode& root, std::string_view label);
std::string attr(const VNode& node, std::string_view name);
bool has_attr(const VNode& node, std::string_view name);

// Runs the node's handler for the event's type; fails the test when it has none.
void fire(const VNode& node, FakeEvent& event);
void fire(const VNode& node, std::string_view type);
void click(const VNode& node);

} // namespace tarnwick::ui::testing
