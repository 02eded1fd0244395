#include "screens/browser/entry_list.hpp"

#include "logic/icons.hpp"
#include "screens/browser/browser.hpp"
#include "screens/browser/texts.hpp"

namespace tarnwick::ui {

namespace BT = browser_text;

namespace {

// A node whose lists get their sizes at once, as every row has the same few parts.
VNode sized(std::string_view tag, std::size_t attrs, std::size_t on, std::size_t children)
{
    VNode n(tag);
    n.attrs.reserve(attrs);
    n.on.reserve(on);
    n.children.reserve(children);
    return n;
}

std::uint64_t next_list_instance()
{
    static std::uint64_t n = 0;
    return ++n;
}

} // namespace

std::string entry_row_id(std::string_view entry_id)
{
    return "entry-" + std::string(entry_id);
}

std::string waiting_row_id(std::size_t index)
{
    return "entry-coming-" + std::to_string(index);
}

EntryList::EntryList(Host& host, const EntryRows& rows)
    : host_(host), rows_(rows), instance_(next_list_instance())
{
}

VNode EntryList::head(const EntryListProps& p)
{
    VNode head = h("div").cls("list-head");
    head.add(button(BT::back_to_groups).title(BT::groups_title).cls("narrow-only").handle("click", [on = p.on_back](Event&) {
        on();
    }));
    head.add(h("input")
                 .attr("type", "search")
                 .attr("placeholder", BT::search_placeholder)
                 .attr("autocomplete", "off")
                 .attr("spellcheck", "false")
                 .attr("value", p.query)
                 .handle("input", [on = p.on_query](Event& e) { on(e.value()); }));
    if (!p.query.empty())
        head.add(button(BT::clear).handle("click", [on = p.on_query](Event&) { on(""); }));
    return head;
}

VNode EntryList::new_entry_buttons(const EntryListProps& p, bool enabled)
{
    return h("span")
        .cls("split")
        .child(button(BT::new_entry).title(BT::new_entry_title).flag("disabled", !enabled).handle("click", [on = p.on_new](Event&) {
            on();
        }))
        .child(button(BT::new_menu)
                   .title(BT::new_menu_title)
                   .attr("aria-label", BT::new_menu_title)
                   .attr("aria-haspopup", "menu")
                   .cls("split-more")
                   .flag("disabled", !enabled)
                   .handle("click", [on = p.on_new_menu](Event& e) { on(e.point_under("split")); }));
}

VNode EntryList::title_row(const EntryListProps& p)
{
    VNode title_row = h("div").cls("list-title-row");
    title_row.add(h("h2").cls("list-title").text_child(p.title));
    if (!p.searching) {
        VNode select = h("select").title(BT::order_title).cls("sort").attr("value", p.sort).handle(
            "change", [on = p.on_sort](Event& e) { on(e.value()); });
        for (auto [value, label] : {std::pair{"title", BT::sort_title}, std::pair{"created", BT::sort_created},
                                    std::pair{"modified", BT::sort_modified}})
            select.add(h("option").attr("value", value).flag("selected", p.sort == value).text_child(label));
        title_row.add(std::move(select));
    }
    title_row.add(new_entry_buttons(p, !p.searching && p.can_add));
    return title_row;
}

VNode EntryList::row(std::size_t index, bool selected, bool tab_stop)
{
    const bool expired = rows_.expired(index), has_totp = rows_.has_totp(index);
    const std::string_view entry_title = rows_.title(index);
    std::string classes = "entry";
    if (selected)
        classes += " selected";
    if (expired)
        classes += " expired";
    VNode title = sized("span", 1, 0, 2)
                      .cls("title")
                      .child(icon_node(rows_.icon(index)))
                      .text_child(entry_title.empty() ? BT::untitled : entry_title);
    VNode sub = sized("span", 1, 0, 1 + (has_totp ? 1 : 0) + (expired ? 1 : 0))
                    .cls("sub")
                    .text_child(rows_.username(index).value_or(""));
    if (has_totp)
        sub.add(h("span").title(BT::totp_title).cls("badge").text_child(BT::totp));
    if (expired)
        sub.add(h("span").title(BT::expired_title).cls("badge expired").text_child(BT::expired));
    std::string id(rows_.id(index));
    std::string payload = entry_drag_payload(id, rows_.group_id(index));
    std::string label(entry_title);
    // One row of the list is in the tab order; the keys move from it to the others.
    VNode b = sized("button", 5, 4, 2)
                  .attr("type", "button")
                  .id(entry_row_id(id))
                  .attr("tabindex", tab_stop ? "0" : "-1")
                  .attr("draggable", "true")
                  .cls(classes)
                  .child(std::move(title))
                  .child(std::move(sub))
                  .handle("click", life_.guard([this, id](Event&) { props_.on_select(id); }))
                  .handle("keydown", life_.guard([this, index](Event& ev) { key(ev, index); }))
                  .handle("contextmenu", life_.guard([this, id](Event& ev) {
                      ev.prevent_default();
                      props_.on_context(id);
                  }))
                  .handle("dragstart", [payload, label](Event& ev) {
                      ev.set_data(BT::entry_drag_type, payload);
                      ev.set_effect_allowed("move");
                      ev.set_drag_label(label);
                  });
    // The screen reader counts every row of the list, not the ones built.
    return sized("li", 4, 0, 1)
        .keyed(id)
        .role("option")
        .attr("aria-selected", selected ? "true" : "false")
        .attr("aria-setsize", std::to_string(rows_.size()))
        .attr("aria-posinset", std::to_string(index + 1))
        .child(std::move(b));
}

// A row whose texts are on their way: its place, for the scroll bar and the screen reader, and a
// button that holds the focus while the keys move through rows not come yet (the button of the
// row they left may be gone, and a key pressed then would reach no row).
VNode EntryList::waiting_row(std::size_t index)
{
    VNode b = sized("button", 5, 1, 0)
                  .attr("type", "button")
                  .id(waiting_row_id(index))
                  .attr("tabindex", "-1")
                  .attr("aria-label", BT::row_coming)
                  .cls("entry waiting")
                  .handle("keydown", life_.guard([this, index](Event& ev) { key(ev, index); }));
    return sized("li", 5, 0, 1)
        .keyed("#" + std::to_string(index))
        .role("option")
        .cls("waiting")
        .attr("aria-busy", "true")
        .attr("aria-setsize", std::to_string(rows_.size()))
        .attr("aria-posinset", std::to_string(index + 1))
        .child(std::move(b));
}

std::optional<std::size_t> EntryList::selected_index(const std::optional<std::string>& selected) const
{
    return selected ? rows_.find(*selected) : std::nullopt;
}

// What the page measured of the scrolling box; the rows are built again only when those in view
// come near the edge of the rows built.
void EntryList::measured(Event& e, bool resized)
{
    if (scroll_to_)
        return; // from before the offset the page is about to set
    view_.scroll_top = e.scroll_top();
    view_.height = e.client_height();
    if (resized && e.first_child_height() > 0)
        view_.row_height = e.first_child_height();
    if (rows_to_build(view_, rows_.size(), built_) != built_)
        host_.request_render();
}

// A list without rows has no box of its own; the note standing in it has the same one. A hidden
// note (the list pane in a narrow window) leaves the last measure.
void EntryList::measured_empty(Event& e)
{
    if (e.client_height() > 0)
        view_.height = e.client_height();
}

// The page's box is scrolled once the rows around the offset are drawn, and the button of the row
// named then takes the focus, both before the page takes its next event. Of several asked for
// before that, the last offset and focus count: an earlier row focused would scroll itself back
// into view.
void EntryList::scroll_later(double top, std::string focus_id)
{
    view_.scroll_top = top;
    scroll_to_ = top;
    focus_to_ = std::move(focus_id);
    host_.after_render(life_.guard([this] {
        if (scroll_to_)
            host_.set_scroll_top(entry_list_id, *scroll_to_);
        scroll_to_.reset();
        if (!focus_to_.empty())
            host_.focus(focus_to_);
        focus_to_.clear();
        moving_to_.reset();
    }));
}

void EntryList::key(Event& e, std::size_t from)
{
    if (e.modifier())
        return;
    // A key that comes before the last one's row has the focus goes on from that row, not from
    // the button that still has it.
    auto to = row_for_key(e.key(), coming_to_.value_or(moving_to_.value_or(from)), rows_.size(), view_);
    if (!to)
        return;
    e.prevent_default();
    if (!rows_.loaded(*to)) {
        // Shown at once, selected and focused when its window has come; until then its stand-in
        // has the focus, so that the next key goes on from it.
        coming_to_ = *to;
        scroll_later(scroll_to_show(*to, view_), waiting_row_id(*to));
        host_.request_render();
        return;
    }
    coming_to_.reset();
    moving_to_ = *to;
    scroll_later(scroll_to_show(*to, view_), entry_row_id(rows_.id(*to)));
    props_.on_move(std::string(rows_.id(*to)));
    host_.request_render();
}

// The row the keys moved to has come: it is selected and takes the focus after this drawing.
void EntryList::moved_to_come()
{
    const std::size_t to = *coming_to_;
    coming_to_.reset();
    moving_to_ = to;
    std::string id(rows_.id(to));
    scroll_later(scroll_to_show(to, view_), entry_row_id(id));
    host_.after_render(life_.guard([this, id] { props_.on_move(id); }));
}

VNode EntryList::rows(const EntryListProps& p)
{
    if (p.source != source_) {
        // Another group or another search: its rows start at the top. A box at the top already
        // (a new one among them) is not scrolled: setting the offset makes the browser lay the
        // page out there and then, in the middle of drawing it.
        source_ = p.source;
        built_ = {};
        moving_to_.reset();
        coming_to_.reset();
        if (view_.scroll_top != 0 || scroll_to_.value_or(0) != 0)
            scroll_later(0, "");
    }
    const RowRange range = rows_to_build(view_, rows_.size(), built_);
    if (!rows_.loaded(range.first, range.last))
        host_.next_frame(life_.guard([this, range] {
            if (props_.on_need)
                props_.on_need(range);
        }));
    if (coming_to_ && rows_.loaded(*coming_to_))
        moved_to_come();
    // The rows depend on the entries, the selection and the rows in view only; a list that none of
    // them changed is not built again, which keeps opening a dialog over it quick.
    std::string memo = "entry-list " + std::to_string(instance_) + " " + std::to_string(p.version) + " " +
                       std::to_string(range.first) + "-" + std::to_string(range.last) + " " + p.selected.value_or("");
    built_ = range;
    if (host_.still_drawn(memo))
        return drawn_before("ul", "entry-list", memo);
    if (p.waiting && range == rows_built_range_ && !rows_built_.empty() && host_.still_drawn(rows_built_)) {
        // A group click or a keystroke in the search draws at once, and the reply on its way
        // brings other rows: the rows drawn last stay until then rather than being built again
        // for the moment between (only their selection would differ).
        return drawn_before("ul", "entry-list", rows_built_);
    }
    rows_built_ = memo;
    rows_built_range_ = range;
    const std::optional<std::size_t> selected = selected_index(p.selected);
    const std::size_t tab_stop = selected && *selected >= range.first && *selected < range.last
                                     ? *selected
                                     : visible_rows(view_, rows_.size()).first;
    VNode list = h("ul")
                     .keyed("entry-list")
                     .memoized(memo)
                     .id(entry_list_id)
                     .role("listbox")
                     .cls("entry-list")
                     .attr("style", "--above:" + std::to_string(range.first) +
                                        ";--below:" + std::to_string(rows_.size() - range.last))
                     .handle("scroll", life_.guard([this](Event& e) { measured(e, false); }))
                     .handle("resize", life_.guard([this](Event& e) { measured(e, true); }));
    list.children.reserve(range.last - range.first);
    for (std::size_t i = range.first; i < range.last; ++i)
        list.add(rows_.loaded(i) ? row(i, selected == i, tab_stop == i) : waiting_row(i));
    return list;
}

VNode EntryList::render(const EntryListProps& p)
{
    props_ = p;
    VNode section = h("section").cls("pane list").child(head(p)).child(title_row(p));
    if (rows_.empty()) {
        // The note fills the box the rows will fill, and measures it for them: the first rows a
        // group or a search shows are then built for the box they appear in, and only once.
        section.add(h("p")
                        .cls("muted list-empty")
                        .text_child(p.searched ? BT::nothing_matches : BT::no_entries)
                        .handle("resize", life_.guard([this](Event& e) { measured_empty(e); })));
    } else
        section.add(rows(p));
    return section;
}

} // namespace tarnwick::ui
