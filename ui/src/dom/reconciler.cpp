#include "dom/reconciler.hpp"

#include "dom/dom_event.hpp"
#include "dom/properties.hpp"

#include <emscripten/eventloop.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

using emscripten::val;

namespace tarnwick::ui::dom {

namespace {

// From how many removed children on a parent is emptied and refilled instead.
constexpr std::size_t bulk_removal = 64;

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

Reconciler::Reconciler(val container) : container_(std::move(container))
{
    container_id_ = dom_.adopt(container_);
}

Reconciler::Mounted Reconciler::create(VNode&& node)
{
    Mounted m;
    if (node.tag.empty()) {
        m.el = dom_.create_text(node.text);
        m.node = std::move(node);
        return m;
    }
    if (node.tag == "#raw") {
        m.el = dom_.create_raw(node.raw);
        m.node = std::move(node);
        return m;
    }
    if (node.reuse) {
        missed_stand_in = true;
        node.memo.clear(); // drawn empty now, and in full at the drawing that follows
    } else if (!node.memo.empty()) {
        memos_.insert(node.memo);
    }
    m.el = dom_.create_element(node.tag);
    auto children = std::move(node.children);
    auto on = std::move(node.on);
    auto attrs = std::move(node.attrs);
    node.children.clear();
    node.on.clear();
    node.attrs.clear();
    m.node = std::move(node);
    set_attrs(m, std::move(attrs), true);
    set_handlers(m, std::move(on));
    m.children.reserve(children.size());
    for (auto& c : children) {
        Mounted child = create(std::move(c));
        dom_.append(m.el, child.el);
        m.children.push_back(std::move(child));
    }
    for (const auto& [k, v] : m.node.attrs) {
        if (k == "value" && m.node.tag == "select")
            dom_.set_value(m.el, v); // the options exist only now
        if (k == "autofocus")
            autofocus_.push_back(m.el);
    }
    return m;
}

void Reconciler::set_attrs(Mounted& m, std::vector<std::pair<std::string, std::string>>&& attrs, bool fresh)
{
    auto& old = m.node.attrs;
    const PropertyWrites writes = property_writes(
        m.node.tag, old, attrs, fresh, [&] { return dom_.element(m.el)["value"].as<std::string>(); },
        [&] { return dom_.element(m.el)["checked"].as<bool>(); });
    for (const auto& [k, v] : attrs) {
        if (is_property(k))
            continue;
        const std::string* before = find_attr(old, k);
        if (!before || *before != v)
            dom_.set_attribute(m.el, k, v);
    }
    for (const auto& [ok, ov] : old)
        if (!is_property(ok) && !find_attr(attrs, ok))
            dom_.remove_attribute(m.el, ok);
    // After the attributes: a changed type decides which values the element takes.
    if (writes.checked)
        dom_.set_checked(m.el, *writes.checked);
    if (writes.value)
        dom_.set_value(m.el, *writes.value);
    old = std::move(attrs);
}

void Reconciler::set_handlers(Mounted& m, std::vector<std::pair<std::string, Handler>>&& on)
{
    const bool sized = std::any_of(on.begin(), on.end(), [](const auto& h) { return h.first == "resize"; });
    if (sized != m.sized) {
        dom_.observe_size(m.el, sized);
        m.sized = sized;
    }
    if (on.empty()) {
        if (m.id)
            handlers_.erase(m.id);
        return;
    }
    if (!m.id) {
        m.id = next_id_++;
        dom_.set_handler_id(m.el, m.id);
    }
    handlers_[m.id] = std::move(on);
}

void Reconciler::forget(Mounted& m)
{
    if (m.id)
        handlers_.erase(m.id);
    if (m.sized)
        dom_.observe_size(m.el, false);
    for (auto& c : m.children)
        forget(c);
    dom_.release(m.el);
}

void Reconciler::patch(Mounted& m, VNode&& node)
{
    if (node.tag.empty()) {
        if (m.node.text != node.text)
            dom_.set_text(m.el, node.text);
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
    set_attrs(m, std::move(node.attrs));
}

void Reconciler::patch_children(DomBatch::NodeId parent, std::vector<Mounted>& old, std::vector<VNode>&& fresh)
{
    // Keys are looked up only once a child is not where it was: a list drawn again unchanged (ten
    // thousand rows) then costs no map at all.
    std::unordered_map<std::string, std::size_t> by_key;
    bool indexed = false;
    auto index_keys = [&] {
        indexed = true;
        by_key.reserve(old.size());
        for (std::size_t i = 0; i < old.size(); ++i)
            if (!old[i].node.key.empty())
                by_key.emplace(old[i].node.key, i);
    };
    std::vector<bool> used(old.size(), false);
    std::size_t unkeyed = 0;
    auto matches = [](const Mounted& m, const VNode& n) {
        return m.node.tag == n.tag && (n.tag != "#raw" || m.node.raw == n.raw);
    };

    std::vector<Mounted> next;
    next.reserve(fresh.size());
    std::vector<std::size_t> origin; // where each of `next` stood in `old`, or old.size() if new
    origin.reserve(fresh.size());
    std::vector<std::size_t> now(old.size()); // where each kept one of `old` stands in `next`
    for (auto& node : fresh) {
        std::size_t found = old.size();
        if (!node.key.empty()) {
            const std::size_t here = next.size();
            if (here < old.size() && !used[here] && old[here].node.key == node.key && matches(old[here], node)) {
                found = here;
            } else {
                if (!indexed)
                    index_keys();
                auto it = by_key.find(node.key);
                if (it != by_key.end() && !used[it->second] && matches(old[it->second], node))
                    found = it->second;
            }
        } else {
            while (unkeyed < old.size() && (used[unkeyed] || !old[unkeyed].node.key.empty()))
                ++unkeyed;
            if (unkeyed < old.size() && matches(old[unkeyed], node))
                found = unkeyed++;
        }
        origin.push_back(found);
        if (found < old.size()) {
            used[found] = true;
            now[found] = next.size();
            patch(old[found], std::move(node));
            next.push_back(std::move(old[found]));
        } else {
            next.push_back(create(std::move(node)));
        }
    }
    const std::size_t removed = old.size() - (next.size() - std::count(origin.begin(), origin.end(), old.size()));
    // A parent that the reconciler alone fills, losing many children (a search narrowing a long
    // list), is emptied and refilled in one step. The container is not: others add to the body.
    if (parent != container_id_ && removed >= bulk_removal) {
        std::vector<DomBatch::NodeId> ids;
        ids.reserve(next.size());
        for (const auto& m : next)
            ids.push_back(m.el);
        dom_.replace_children(parent, ids);
        for (std::size_t i = 0; i < old.size(); ++i)
            if (!used[i])
                forget(old[i]);
        old = std::move(next);
        return;
    }
    for (std::size_t i = 0; i < old.size(); ++i)
        if (!used[i]) {
            dom_.remove(old[i].el);
            forget(old[i]);
        }
    // The kept elements stand in their old order; walk it as the page's children would be walked,
    // moving or inserting only what is out of place. An element that others put into the parent
    // (a drag image) is neither counted nor moved.
    std::vector<bool> placed(old.size(), false);
    std::size_t cursor = 0; // the next kept old element not yet placed
    auto skip = [&] {
        while (cursor < old.size() && (!used[cursor] || placed[cursor]))
            ++cursor;
    };
    skip();
    for (std::size_t k = 0; k < next.size(); ++k) {
        std::size_t from = origin[k];
        if (from < old.size() && from == cursor) {
            placed[from] = true;
            skip();
            continue;
        }
        if (cursor < old.size())
            dom_.insert(parent, next[k].el, next[now[cursor]].el);
        else
            dom_.append(parent, next[k].el);
        if (from < old.size()) {
            placed[from] = true;
            skip();
        }
    }
    old = std::move(next);
}

void Reconciler::render(std::vector<VNode> nodes)
{
    memos_.clear();
    patch_children(container_id_, roots_, std::move(nodes));
    drawn_memos().swap(memos_);
    dom_.flush();
    if (!autofocus_.empty()) {
        auto targets = std::move(autofocus_);
        autofocus_.clear();
        for (auto id : targets) {
            val el = dom_.element(id);
            if (!el.isNull() && !el.isUndefined() && el["isConnected"].as<bool>()) {
                el.call<void>("focus");
                break;
            }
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
