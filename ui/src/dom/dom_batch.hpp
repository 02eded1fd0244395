#pragma once
// The page's element changes, queued as numbers and texts and run by one call into the browser.
// Every call across the wasm boundary costs far more than the DOM work it asks for, and a list of
// ten thousand rows asks for a hundred thousand of them; queued, they cost one call and one text
// decode per render. Elements are named by small numbers (handles) that index a table on the
// JavaScript side.
#include <emscripten/val.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick::ui::dom {

class DomBatch {
public:
    using NodeId = std::int32_t;

    DomBatch();

    // Takes an existing element into the table (the container the page is drawn into).
    NodeId adopt(const emscripten::val& element);

    NodeId create_element(std::string_view tag);
    NodeId create_text(std::string_view text);
    // A copy of the element that the markup describes; each distinct markup is parsed once.
    NodeId create_raw(const std::string& markup);
    void set_attribute(NodeId node, std::string_view name, std::string_view value);
    void remove_attribute(NodeId node, std::string_view name);
    void set_value(NodeId node, std::string_view value);
    void set_checked(NodeId node, bool checked);
    void set_text(NodeId node, std::string_view text);
    // Tags the element with the number the event delegation looks its handlers up by.
    void set_handler_id(NodeId node, int id);
    void append(NodeId parent, NodeId child);
    // Before `before`, or at the end when it is 0.
    void insert(NodeId parent, NodeId child, NodeId before);
    void remove(NodeId node);
    // Empties the parent at once and gives it these children: removing thousands of elements one
    // by one costs the browser far more than clearing them together.
    void replace_children(NodeId parent, const std::vector<NodeId>& children);
    // Whether the element's size changes reach it as "resize" events.
    void observe_size(NodeId node, bool on);
    // The handle is free again; the element goes once nothing else holds it.
    void release(NodeId node);

    // Runs what is queued. Reads of the page must come after it.
    void flush();
    // The element of a handle, for the few synchronous reads (a field's value, focus); flushes.
    emscripten::val element(NodeId node);

private:
    NodeId take_id();
    void text_arg(std::string_view text);

    std::vector<std::int32_t> ops_;
    std::string texts_;
    std::int32_t texts_units_ = 0; // the UTF-16 length of texts_, where the browser slices it
    std::vector<NodeId> free_;
    NodeId next_ = 1;
    std::unordered_map<std::string, std::int32_t> raw_ids_;
    std::string raws_;          // the markups first met since the last run, each in a template
    std::int32_t first_raw_ = 0; // the number of the first of them
    emscripten::val nodes_;
};

} // namespace tarnwick::ui::dom
