#pragma once
// Form helpers for the dialog tests: an element by id, typing, submitting, and the alert line.
#include "support/vtree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarnwick::ui::testing {

// A JSON text of the test's own; a text that does not parse fails the test.
inline Json parse(std::string_view text)
{
    auto j = Json::parse(text);
    EXPECT_TRUE(j.ok()) << text;
    return j.ok() ? *j : Json();
}

inline const VNode& element(const VNode& root, std::string_view id)
{
    return only(find_all(root, [&](const VNode& n) { return attr(n, "id") == id; }), id);
}

inline void type_into(const VNode& node, std::string value, std::string_view event = "input")
{
    FakeEvent e{std::string(event)};
    e.with_value(std::move(value));
    fire(node, e);
}

inline void submit_form(const VNode& root)
{
    FakeEvent e("submit");
    fire(only(by_tag(root, "form"), "form"), e);
    EXPECT_TRUE(e.default_prevented);
}

// Checks or clears a check box.
inline void tick(const VNode& box, bool on)
{
    FakeEvent e("change");
    e.with_checked(on);
    fire(box, e);
}

// Submits the page's first form, whatever others follow it.
inline void submit_first_form(const VNode& root)
{
    FakeEvent e("submit");
    fire(*by_tag(root, "form").at(0), e);
    EXPECT_TRUE(e.default_prevented);
}

// The nodes as the children of a body element.
inline VNode body_of(std::vector<VNode> nodes)
{
    return h("body").kids(std::move(nodes));
}

// The text of the first alert line, empty when there is none.
inline std::string first_alert(const VNode& root)
{
    auto all = by_role(root, "alert");
    return all.empty() ? std::string() : all[0]->all_text();
}

// The texts of every alert line, in document order.
inline std::vector<std::string> alerts(const VNode& root)
{
    std::vector<std::string> out;
    for (const VNode* n : by_role(root, "alert"))
        out.push_back(n->all_text());
    return out;
}

// The texts of the nodes with that tag, in document order.
inline std::vector<std::string> texts_of(const VNode& root, std::string_view tag)
{
    std::vector<std::string> out;
    for (const VNode* n : by_tag(root, tag))
        out.push_back(n->all_text());
    return out;
}

} // namespace tarnwick::ui::testing
