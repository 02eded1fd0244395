/*
 * Searches a rendered tree depth first and runs handlers found on its nodes. The searches all hand
 * a predicate to one recursive walk and return pointers into the caller's tree, so that tree must
 * outlive them. A wrong match count or an absent handler is recorded as a non-fatal failure, and
 * the test runs on.
 */
#include "support/vtree.hpp"

#include <gtest/gtest.h>

namespace tarnwick::ui::testing {

namespace {

void walk(const VNode& n, const std::function<bool(const VNode&)>& pred, std::vector<const VNode*>& out)
{
    // A node is tested before its children, which gives document order with the root included. A
    // match does not stop the descent, so nested matches are reported too.
    if (pred(n))
        out.push_back(&n);
    for (const auto& c : n.children)
        walk(c, pred, out);
}

} // namespace

std::vector<const VNode*> find_all(const VNode& root, const std::function<bool(const VNode&)>& pred)
{
    std::vector<const VNode*> out;
    walk(root, pred, out);
    return out;
}

std::vector<const VNode*> by_class(const VNode& root, std::string_view cls)
{
    return find_all(root, [&](const VNode& n) { return n.has_class(cls); });
}

std::vector<const VNode*> by_tag(const VNode& root, std::string_view tag)
{
    return find_all(root, [&](const VNode& n) { return n.tag == tag; });
}

std::vector<const VNode*> by_role(const VNode& root, std::string_view role)
{
    return find_all(root, [&](const VNode& n) {
        const std::string* r = n.get("role");
        return r && *r == role;
    });
}

std::vector<const VNode*> buttons(const VNode& root, std::string_view label)
{
    return find_all(root, [&](const VNode& n) { return n.tag == "button" && n.all_text() == label; });
}

const VNode& only(const std::vector<const VNode*>& nodes, std::string_view what)
{
    // Static, so the reference stays valid after the return; with zero or several matches the
    // caller reads this bare node.
    static const VNode none("missing");
    EXPECT_EQ(nodes.size(), 1u) << "expected exactly one " << what;
    return nodes.size() == 1 ? *nodes[0] : none;
}

const VNode& only_button(const VNode& root, std::string_view label)
{
    return only(buttons(root, label), std::string("button ") + std::string(label));
}

std::string attr(const VNode& node, std::string_view name)
{
    const std::string* v = node.get(name);
    return v ? *v : std::string();
}

bool has_attr(const VNode& node, std::string_view name)
{
    return node.get(name) != nullptr;
}

void fire(const VNode& node, FakeEvent& event)
{
    for (const auto& [type, handler] : node.on)
        if (type == event.type()) {
            handler(event);
            // Later handlers of the same type do not run, and parents are not tried.
            return;
        }
    ADD_FAILURE() << "no " << event.type() << " handler on <" << node.tag << ">";
}

void fire(const VNode& node, std::string_view type)
{
    FakeEvent e{std::string(type)};
    fire(node, e);
}

void click(const VNode& node)
{
    fire(node, "click");
}

} // namespace tarnwick::ui::testing
