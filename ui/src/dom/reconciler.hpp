#pragma once
// Keeps the page's elements equal to the latest virtual-node tree: elements are reused by key (or
// by position and tag among unkeyed siblings), attributes and texts are changed in place, and
// events are delegated from the document to the handlers of the nearest elements.
#include "dom/dom_batch.hpp"
#include "logic/vnode.hpp"

#include <emscripten/val.h>

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarnwick::ui::dom {

// Whether the page's last drawing holds a node with that memo (the page has one reconciler).
bool memo_drawn(std::string_view memo);
// Whether the last drawing met a stand-in it could not honour (its memo was drawn elsewhere);
// the page is then drawn again in full. Asking clears it.
bool take_missed_stand_in();

class Reconciler {
public:
    explicit Reconciler(emscripten::val container);

    // Makes the container's children match the nodes (a fragment's children).
    void render(std::vector<VNode> nodes);
    // Runs the handlers for a browser event, from its target up to the container.
    void dispatch(emscripten::val event);

private:
    struct Mounted {
        VNode node; // its children live in `children`
        DomBatch::NodeId el = 0;
        int id = 0;
        bool sized = false; // its size is observed (it handles "resize")
        std::vector<Mounted> children;
    };

    Mounted create(VNode&& node);
    void patch(Mounted& m, VNode&& node);
    void patch_children(DomBatch::NodeId parent, std::vector<Mounted>& old, std::vector<VNode>&& fresh);
    // `fresh`: the element was just made, so it has no state of its own to compare with.
    void set_attrs(Mounted& m, std::vector<std::pair<std::string, std::string>>&& attrs, bool fresh = false);
    void set_handlers(Mounted& m, std::vector<std::pair<std::string, Handler>>&& on);
    // Drops the handlers and handles of a subtree whose element has left the page.
    void forget(Mounted& m);

    emscripten::val container_;
    DomBatch dom_;
    DomBatch::NodeId container_id_ = 0;
    std::vector<Mounted> roots_;
    std::unordered_map<int, std::vector<std::pair<std::string, Handler>>> handlers_;
    std::vector<DomBatch::NodeId> autofocus_;
    std::unordered_set<std::string> memos_; // of the drawing under way
    int next_id_ = 1;
};

} // namespace tarnwick::ui::dom
