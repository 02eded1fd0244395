/*
 * Collects DOM changes as integers in ops_, with their strings in one text block and new markup in
 * another, and carries them all out in a single call into JavaScript. Nodes are known by ids,
 * which index an array shared by both sides. The create functions hand out an id at once, though
 * its node exists only after flush. Operations run in the order they were queued, which is what
 * makes reusing ids work. adopt and element touch the array directly and therefore flush first.
 */
#include "dom/dom_batch.hpp"

#include <emscripten.h>

using emscripten::val;

// The queue's runner. Texts arrive as one UTF-8 block decoded once and sliced by UTF-16 offsets.
// clang-format off
EM_JS(void, tw_dom_init, (), {
    Module.twNodes = [null];
    Module.twRaws = [];
    Module.twDecoder = new TextDecoder();
    // A box's size reaches its handlers as a "resize" event of its own, after layout and before
    // the paint, also once when it is first laid out.
    Module.twSizes = new ResizeObserver((seen) => {
        for (const s of seen) s.target.dispatchEvent(new Event("resize"));
    });
});
EM_JS(void, tw_dom_run, (const int32_t* ops, int count, const char* texts, int texts_len, const char* raws,
                        int raws_len, int first_raw), {
    const N = Module.twNodes;
    const R = Module.twRaws;
    // The markups new in this run, each in a template of its own, parsed together: the parser's
    // start costs more than a small icon does.
    if (raws_len) {
        const t = document.createElement("template");
        t.innerHTML = Module.twDecoder.decode(HEAPU8.subarray(raws, raws + raws_len));
        // Numbering continues from first_raw, so each markup lands at the index create_raw gave
        // it: with three known, two new ones become 3 and 4. Only the first node of a markup is
        // kept, so it should have a single root and no leading whitespace.
        let k = first_raw;
        for (const c of t.content.children) R[k++] = c.content.firstChild;
    }
    const all = texts_len ? Module.twDecoder.decode(HEAPU8.subarray(texts, texts + texts_len)) : "";
    const o = HEAP32.subarray(ops >> 2, (ops >> 2) + count);
    const doc = document;
    let i = 0;
    const s = () => { const a = o[i], n = o[i + 1]; i += 2; return all.substring(a, a + n); };
    while (i < count) {
        const op = o[i++];
        const h = o[i++];
        switch (op) {
        case 1: N[h] = doc.createElement(s()); break;
        case 2: N[h] = doc.createTextNode(s()); break;
        // Cloning leaves the parsed original in place for later uses of the same markup.
        case 3: N[h] = R[o[i++]].cloneNode(true); break;
        case 5: { const k = s(); N[h].setAttribute(k, s()); break; }
        case 6: N[h].removeAttribute(s()); break;
        case 7: N[h].value = s(); break;
        case 8: N[h].checked = o[i++] !== 0; break;
        case 9: N[h].nodeValue = s(); break;
        case 10: N[h].__twid = o[i++]; break;
        case 11: N[h].appendChild(N[o[i++]]); break;
        // A zero for the reference node means none, and insertBefore with null puts the child at
        // the end.
        case 12: { const c = N[o[i++]]; const b = o[i++]; N[h].insertBefore(c, b ? N[b] : null); break; }
        case 13: N[h].remove(); break;
        // Only drops the reference held here; a node still in the page stays there.
        case 14: N[h] = null; break;
        case 15: {
            // Children that are both old and new survive the clearing because N still holds them.
            // The fragment then attaches them all in one step.
            N[h].textContent = "";
            const f = doc.createDocumentFragment();
            for (let n = o[i++]; n > 0; --n) f.appendChild(N[o[i++]]);
            N[h].appendChild(f);
            break;
        }
        case 16: Module.twSizes.observe(N[h]); break;
        case 17: Module.twSizes.unobserve(N[h]); break;
        }
    }
});
// clang-format on

namespace tarnwick::ui::dom {

namespace {

// These values must equal the case numbers in tw_dom_run. DefineRaw keeps its place so that
// SetAttribute stays 5 and the ones after it do not shift.
enum Op : std::int32_t {
    CreateElement = 1,
    CreateText,
    CreateRaw,
    DefineRaw, // no longer sent: the markups go with the run, before its operations
    SetAttribute,
    RemoveAttribute,
    SetValue,
    SetChecked,
    SetText,
    SetHandlerId,
    Append,
    Insert,
    Remove,
    Release,
    ReplaceChildren,
    ObserveSize,
    UnobserveSize,
};

// The length of a well-formed UTF-8 sequence starting at s[i], or 0 when it is not well formed.
std::size_t sequence_length(std::string_view s, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Checks the bound first, so a sequence cut off by the end of the text counts as malformed.
    auto cont = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
    unsigned char b = byte(i);
    // Leads 0xC0 and 0xC1 could only start overlong forms, so they fall through to 0, as do stray
    // continuation bytes. ASCII gives 0 as well, so the caller must handle it beforehand.
    if (b >= 0xC2 && b <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(i + 1) || !cont(i + 2))
            return 0;
        unsigned char b1 = byte(i + 1);
        if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0))
            return 0; // overlong, or a surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3))
            return 0;
        unsigned char b1 = byte(i + 1);
        // Below 0x90 after F0 is overlong; 0x90 or more after F4 lies beyond U+10FFFF.
        if ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

DomBatch::DomBatch() : nodes_(val::undefined())
{
    // Must come before the property is read, since it creates the array. nodes_ then refers to the
    // same array the runner fills.
    tw_dom_init();
    nodes_ = val::module_property("twNodes");
}

DomBatch::NodeId DomBatch::take_id()
{
    // An id released in this batch may be handed out again at once: its Release is queued ahead of
    // the new create, so the slot is cleared before it is refilled.
    if (!free_.empty()) {
        NodeId id = free_.back();
        free_.pop_back();
        return id;
    }
    return next_++;
}

// Appends the text's offset and length in UTF-16 units. The block must decode to exactly those
// units, so a malformed byte becomes U+FFFD here, as the browser's decoder would make it, but
// one byte at a time whatever the decoder's grouping.
void DomBatch::text_arg(std::string_view text)
{
    ops_.push_back(texts_units_);
    std::int32_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        // Runs of ASCII are copied whole, as each byte is exactly one UTF-16 unit.
        if (b < 0x80) {
            std::size_t j = i + 1;
            while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80)
                ++j;
            texts_.append(text.substr(i, j - i));
            units += static_cast<std::int32_t>(j - i);
            i = j;
            continue;
        }
        std::size_t n = sequence_length(text, i);
        if (n == 0) {
            texts_.append("\xEF\xBF\xBD");
            units += 1;
            i += 1;
        } else {
            texts_.append(text.substr(i, n));
            // Four-byte sequences become a surrogate pair. "é" adds 2 bytes and 1 unit, an emoji
            // such as U+1F600 adds 4 bytes and 2 units.
            units += n == 4 ? 2 : 1;
            i += n;
        }
    }
    texts_units_ += units;
    ops_.push_back(units);
}

DomBatch::NodeId DomBatch::adopt(const val& element)
{
    // The id taken next may have a Release still queued; run later, it would wipe the element
    // stored here.
    flush();
    NodeId id = take_id();
    nodes_.set(id, element);
    return id;
}

DomBatch::NodeId DomBatch::create_element(std::string_view tag)
{
    NodeId id = take_id();
    ops_.insert(ops_.end(), {CreateElement, id});
    text_arg(tag);
    return id;
}

DomBatch::NodeId DomBatch::create_text(std::string_view text)
{
    NodeId id = take_id();
    ops_.insert(ops_.end(), {CreateText, id});
    text_arg(text);
    return id;
}

DomBatch::NodeId DomBatch::create_raw(const std::string& markup)
{
    // Each distinct markup is sent and parsed once; later calls queue only its number.
    auto it = raw_ids_.find(markup);
    if (it == raw_ids_.end()) {
        auto raw = static_cast<std::int32_t>(raw_ids_.size());
        it = raw_ids_.emplace(markup, raw).first;
        // An empty block means this is the first new markup since the last flush, so its number is
        // where the runner starts counting.
        if (raws_.empty())
            first_raw_ = raw;
        raws_ += "<template>";
        raws_ += markup;
        raws_ += "</template>";
    }
    NodeId id = take_id();
    ops_.insert(ops_.end(), {CreateRaw, id, it->second});
    return id;
}

void DomBatch::set_attribute(NodeId node, std::string_view name, std::string_view value)
{
    ops_.insert(ops_.end(), {SetAttribute, node});
    text_arg(name);
    text_arg(value);
}

void DomBatch::remove_attribute(NodeId node, std::string_view name)
{
    ops_.insert(ops_.end(), {RemoveAttribute, node});
    text_arg(name);
}

void DomBatch::set_value(NodeId node, std::string_view value)
{
    ops_.insert(ops_.end(), {SetValue, node});
    text_arg(value);
}

void DomBatch::set_checked(NodeId node, bool checked)
{
    ops_.insert(ops_.end(), {SetChecked, node, checked ? 1 : 0});
}

void DomBatch::set_text(NodeId node, std::string_view text)
{
    ops_.insert(ops_.end(), {SetText, node});
    text_arg(text);
}

void DomBatch::set_handler_id(NodeId node, int id)
{
    ops_.insert(ops_.end(), {SetHandlerId, node, id});
}

void DomBatch::append(NodeId parent, NodeId child)
{
    ops_.insert(ops_.end(), {Append, parent, child});
}

void DomBatch::insert(NodeId parent, NodeId child, NodeId before)
{
    ops_.insert(ops_.end(), {Insert, parent, child, before});
}

// Detaches the node but keeps its id valid, so it can be inserted again until it is released.
void DomBatch::remove(NodeId node)
{
    ops_.insert(ops_.end(), {Remove, node});
}

void DomBatch::replace_children(NodeId parent, const std::vector<NodeId>& children)
{
    // The count goes ahead of the ids: children 7 and 9 under parent 4 are queued as 15, 4, 2, 7,
    // 9.
    ops_.insert(ops_.end(), {ReplaceChildren, parent, static_cast<std::int32_t>(children.size())});
    ops_.insert(ops_.end(), children.begin(), children.end());
}

void DomBatch::observe_size(NodeId node, bool on)
{
    ops_.insert(ops_.end(), {on ? ObserveSize : UnobserveSize, node});
}

// The id may go to the next node created, so the caller must not use it again or release it twice.
void DomBatch::release(NodeId node)
{
    ops_.insert(ops_.end(), {Release, node});
    free_.push_back(node);
}

void DomBatch::flush()
{
    if (ops_.empty() && raws_.empty())
        return;
    tw_dom_run(ops_.data(), static_cast<int>(ops_.size()), texts_.data(), static_cast<int>(texts_.size()), raws_.data(),
               static_cast<int>(raws_.size()), first_raw_);
    ops_.clear();
    texts_.clear();
    // Offsets count from the start of each run's text block. raw_ids_ is not cleared, because the
    // runner keeps its parsed markups between runs.
    texts_units_ = 0;
    raws_.clear();
}

val DomBatch::element(NodeId node)
{
    // The node may so far exist only as a queued create.
    flush();
    return nodes_[node];
}

} // namespace tarnwick::ui::dom
