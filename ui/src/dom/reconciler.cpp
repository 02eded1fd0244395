#include "dom/reconciler.hpp"

#include "dom/dom_event.hpp"

#include <emscripten/eventloop.h>

#include <unordered_map>

using emscripten::val;

namespace tarnwick::ui::dom {

namespace {

bool is_property(std::string_view name)
{
    return name == "value" || name == "checked";
}

std::unordered_set<std::string>& drawn_memos()
{
    static std::unordered_set<std::string> memos;
    return memos;
}

bool missed_stand_in = false;

} // namespace

bool memo_drawn(std::string_view memo)
{
    return drawn_memos().count(std::string(memo)) > 0;
}

bool take_missed_stand_in()
{
    bool missed = missed_stand_in;
    missed_stand_in = false;
    return missed;
}

Reconciler::Reconciler(val container) : container_(std::move(container)), document_(val::global("document")) {}

val Reconciler::raw_element(const std::string& markup)
{
    auto it = raw_cache_.find(markup);
    if (it == raw_cache_.end()) {
        val tmpl = document_.call<val>("createElement", std::string("template"));
        tmpl.set("innerHTML", markup);
        it = raw_cache_.emplace(markup, tmpl["content"]["firstChild"]).first;
    }
    return it->second.call<val>("cloneNode", true);
}

Reconciler::Mounted Reconciler::create(VNode&& node)
{
    Mounted m;
    if (node.tag.empty()) {
        m.el = document_.call<val>("createTextNode", node.text);
        m.node = std::move(node);
        return m;
    }
    if (node.tag == "#raw") {
        m.el = raw_element(node.raw);
        m.node = std::move(node);
        return m;
    }
    if (node.reuse) {
        missed_stand_in = true;
        node.memo.clear(); // drawn empty now, and in full at the drawing that follows
    } else if (!node.memo.empty()) {
        memos_.insert(node.memo);
    }
    m.el = document_.call<val>("createElement", node.tag);
    auto children = std::move(node.children);
    auto on = std::move(node.on);
    auto attrs = std::move(node.attrs);
    node.children.clear();
    node.on.clear();
    node.attrs.clear();
    m.node = std::move(node);
    set_attrs(m, attrs);
    set_handlers(m, std::move(on));
    for (auto& c : children) {
        Mounted child = create(std::move(c));
        m.el.call<void>("appendChild", child.el);
        m.children.push_back(std::move(child));
    }
    for (const auto& [k, v] : m.node.attrs) {
        if (k == "value" && m.node.tag == "select")
            m.el.set("value", v); // the options exist only now
        if (k == "autofocus")
            autofocus_.push_back(m.el);
    }
    return m;
}

void Reconciler::set_attrs(Mounted& m, const std::vector<std::pair<std::string, std::string>>& attrs)
{
    auto& old = m.node.attrs;
    for (const auto& [k, v] : attrs) {
        const std::string* before = nullptr;
        for (const auto& [ok, ov] : old)
            if (ok == k)
                before = &ov;
        if (k == "checked") {
            // A box the user ticked has changed its own state; the view's word is the state.
            if (m.el["checked"].as<bool>() != (v == "true"))
                m.el.set("checked", v == "true");
            continue;
        }
        if (is_property(k)) {
            // The element's own value may have moved on by typing; write only a real difference.
            if (m.el["value"].as<std::string>() != v)
                m.el.set("value", v);
            continue;
        }
        if (!before || *before != v)
            m.el.call<void>("setAttribute", k, v);
    }
    for (const auto& [ok, ov] : old) {
        bool kept = false;
        for (const auto& [k, v] : attrs)
            if (k == ok)
                kept = true;
        if (!kept && !is_property(ok))
            m.el.call<void>("removeAttribute", ok);
    }
    old = attrs;
}

void Reconciler::set_handlers(Mounted& m, std::vector<std::pair<std::string, Handler>>&& on)
{
    if (on.empty()) {
        if (m.id)
            handlers_.erase(m.id);
        return;
    }
    if (!m.id) {
        m.id = next_id_++;
        m.el.set("__twid", m.id);
    }
    handlers_[m.id] = std::move(on);
}

void Reconciler::forget(Mounted& m)
{
    if (m.id)
        handlers_.erase(m.id);
    for (auto& c : m.children)
        forget(c);
}

void Reconciler::patch(Mounted& m, VNode&& node)
{
    if (node.tag.empty()) {
        if (m.node.text != node.text)
            m.el.set("nodeValue", node.text);
        m.node.text = std::move(node.text);
        return;
    }
    if (node.tag == "#raw")
        return; // same markup: patch_children only pairs raw nodes with equal markup
    if (node.reuse && node.memo == m.node.memo) {
        memos_.insert(node.memo);
        return; // drawn before from the same state: nothing below it can differ
    }
    if (node.reuse) {
        missed_stand_in = true;
        node.memo.clear();
    }
    m.node.memo = node.memo;
    if (!node.memo.empty())
        memos_.insert(node.memo);
    auto children = std::move(node.children);
    set_handlers(m, std::move(node.on));
    patch_children(m.el, m.children, std::move(children));
    set_attrs(m, node.attrs);
}

void Reconciler::patch_children(val parent, std::vector<Mounted>& old, std::vector<VNode>&& fresh)
{
    std::unordered_map<std::string, std::size_t> by_key;
    for (std::size_t i = 0; i < old.size(); ++i)
        if (!old[i].node.key.empty())
            by_key.emplace(old[i].node.key, i);
    std::vector<bool> used(old.size(), false);
    std::size_t unkeyed = 0;
    auto matches = [](const Mounted& m, const VNode& n) {
        return m.node.tag == n.tag && (n.tag != "#raw" || m.node.raw == n.raw);
    };

    std::vector<Mounted> next;
    next.reserve(fresh.size());
    for (auto& node : fresh) {
        std::size_t found = old.size();
        if (!node.key.empty()) {
            auto it = by_key.find(node.key);
            if (it != by_key.end() && !used[it->second] && matches(old[it->second], node))
                found = it->second;
        } else {
            while (unkeyed < old.size() && (used[unkeyed] || !old[unkeyed].node.key.empty()))
                ++unkeyed;
            if (unkeyed < old.size() && matches(old[unkeyed], node))
                found = unkeyed++;
        }
        if (found < old.size()) {
            used[found] = true;
            patch(old[found], std::move(node));
            next.push_back(std::move(old[found]));
        } else {
            next.push_back(create(std::move(node)));
        }
    }
    for (std::size_t i = 0; i < old.size(); ++i)
        if (!used[i]) {
            forget(old[i]);
            old[i].el.call<void>("remove");
        }
    val cursor = parent["firstChild"];
    for (auto& m : next) {
        if (cursor.strictlyEquals(m.el)) {
            cursor = cursor["nextSibling"];
        } else {
            parent.call<void>("insertBefore", m.el, cursor);
        }
    }
    old = std::move(next);
}

void Reconciler::render(std::vector<VNode> nodes)
{
    memos_.clear();
    patch_children(container_, roots_, std::move(nodes));
    drawn_memos().swap(memos_);
    if (!autofocus_.empty()) {
        auto targets = std::move(autofocus_);
        autofocus_.clear();
        for (auto& el : targets)
            if (el["isConnected"].as<bool>()) {
                el.call<void>("focus");
                break;
            }
    }
}

void Reconciler::dispatch(val event)
{
    const std::string type = event["type"].as<std::string>();
    val node = event["target"];
    DomEvent wrapped(event, node);
    while (!node.isNull() && !node.isUndefined() && !node.strictlyEquals(container_)) {
        val id = node["__twid"];
        if (id.isNumber()) {
            auto it = handlers_.find(id.as<int>());
            if (it != handlers_.end()) {
                for (auto& [t, handler] : it->second)
                    if (t == type) {
                        wrapped.move_to(node);
                        Handler h = handler; // the handler may re-render and drop its own entry
                        h(wrapped);
                        break;
                    }
            }
        }
        if (wrapped.stopped())
            break;
        node = node["parentNode"];
    }
}

} // namespace tarnwick::ui::dom
