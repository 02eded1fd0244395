/*
 * Builds the node tree and reads it back. The chained builders work on a temporary, change it in
 * place and return a reference to that same object, so the result must be moved into a node before
 * the full expression ends. Children given through child, text_child and kids pass through add,
 * which drops nothing() nodes; the readers get, has_class and all_text serve code that inspects a
 * finished tree.
 */
#include "logic/vnode.hpp"

namespace tarnwick::ui {

VNode&& VNode::cls(std::string_view classes) &&
{
    if (classes.empty())
        return std::move(*this);
    // Classes add up in one attribute: cls("a") then cls("b") gives "a b".
    for (auto& [k, v] : attrs)
        if (k == "class") {
            v += ' ';
            v += classes;
            return std::move(*this);
        }
    attrs.emplace_back("class", std::string(classes));
    return std::move(*this);
}

VNode&& VNode::attr(std::string_view name, std::string_view value) &&
{
    // Unlike cls, a second value replaces the first, so each name occurs once.
    for (auto& [k, v] : attrs)
        if (k == name) {
            v = value;
            return std::move(*this);
        }
    attrs.emplace_back(std::string(name), std::string(value));
    return std::move(*this);
}

VNode&& VNode::flag(std::string_view name, bool set) &&
{
    if (set)
        return std::move(*this).attr(name, "");
    return std::move(*this);
}

VNode&& VNode::memoized(std::string_view m) &&
{
    memo = m;
    return std::move(*this);
}

VNode drawn_before(std::string_view tag, std::string_view key, std::string_view memo)
{
    VNode n(tag);
    n.key = key;
    n.memo = memo;
    n.reuse = true;
    return n;
}

VNode&& VNode::keyed(std::string_view k) &&
{
    key = k;
    return std::move(*this);
}

VNode&& VNode::handle(std::string_view event, Handler h) &&
{
    // Handlers are appended, so a second one for the same event does not replace the first.
    on.emplace_back(std::string(event), std::move(h));
    return std::move(*this);
}

VNode&& VNode::child(VNode node) &&
{
    add(std::move(node));
    return std::move(*this);
}

VNode&& VNode::text_child(std::string_view t) &&
{
    VNode node;
    node.text = t;
    add(std::move(node));
    return std::move(*this);
}

VNode&& VNode::kids(std::vector<VNode> nodes) &&
{
    for (auto& n : nodes)
        add(std::move(n));
    return std::move(*this);
}

VNode&& VNode::markup(std::string_view m) &&
{
    raw = m;
    return std::move(*this);
}

VNode& VNode::add(VNode node)
{
    if (!is_nothing(node))
        children.push_back(std::move(node));
    return *this;
}

const std::string* VNode::get(std::string_view name) const
{
    for (const auto& [k, v] : attrs)
        if (k == name)
            return &v;
    return nullptr;
}

bool VNode::has_class(std::string_view c) const
{
    const std::string* classes = get("class");
    if (!classes)
        return false;
    std::string_view s = *classes;
    // Compares whole words: "bar" is not found in "bars spacer". For the last word find gives
    // npos, and substr then takes the rest.
    while (!s.empty()) {
        auto space = s.find(' ');
        if (s.substr(0, space) == c)
            return true;
        if (space == std::string_view::npos)
            break;
        s.remove_prefix(space + 1);
    }
    return false;
}

std::string VNode::all_text() const
{
    // An empty tag marks a text node, so its own text is the answer.
    if (tag.empty())
        return text;
    std::string out;
    for (const auto& c : children)
        out += c.all_text();
    return out;
}

VNode h(std::string_view tag)
{
    return VNode(tag);
}

VNode text(std::string_view t)
{
    VNode n;
    n.text = t;
    return n;
}

VNode button(std::string_view label)
{
    return h("button").attr("type", "button").text_child(label);
}

VNode nothing()
{
    VNode n;
    n.tag = "#nothing";
    return n;
}

bool is_nothing(const VNode& node)
{
    return node.tag == "#nothing";
}

} // namespace tarnwick::ui
