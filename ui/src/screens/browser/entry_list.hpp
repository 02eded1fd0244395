#pragma once
// The entry list of the vault browser: the search field, the heading with the order and the
// new-entry buttons, and one row per entry of the selected group or of a search. The list holds
// elements only for the rows in view and a margin around them; two empty blocks stand in for the
// rest, so that the scroll bar, the keys, the selection and the screen reader's count still cover
// every row.
#include "logic/entry_rows.hpp"
#include "logic/host.hpp"
#include "logic/lifetime.hpp"
#include "logic/vnode.hpp"
#include "screens/browser/list_window.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::ui {

struct EntryListProps {
    std::optional<std::string> selected;
    std::string query;
    std::string title;
    bool searching = false; // the query, trimmed, is not empty
    bool searched = false;  // the rows shown answer a search
    bool can_add = false;
    std::string sort;
    // What the rows shown answer (a group or a query): rows of another start at the top.
    std::string source;
    std::uint64_t version = 0; // raised whenever the rows are replaced
    bool waiting = false;      // a reply that replaces the rows is on its way
    std::function<void(std::string)> on_query;
    // A click: the entry is selected and shown. A key moving through the rows selects only.
    std::function<void(std::string)> on_select;
    std::function<void(std::string)> on_move;
    std::function<void(std::string)> on_context;
    // The rows built lie in windows of the list whose texts have not come.
    std::function<void(RowRange)> on_need;
    std::function<void(std::string)> on_sort;
    std::function<void()> on_back;
    std::function<void()> on_new;
    std::function<void(std::optional<std::pair<double, double>>)> on_new_menu;
};

// The id of the list's scrolling box, and of the button of an entry's row while it is built.
inline constexpr std::string_view entry_list_id = "entry-list";
std::string entry_row_id(std::string_view entry_id);
// The id of the stand-in of a row whose texts have not come, by its place.
std::string waiting_row_id(std::size_t index);

class EntryList {
public:
    // `rows` is the browser's list, which outlives this one.
    EntryList(Host& host, const EntryRows& rows);

    VNode render(const EntryListProps& props);
    // The rows built last, where the list is scrolled to.
    RowRange built() const { return built_; }

private:
    VNode head(const EntryListProps& p);
    VNode title_row(const EntryListProps& p);
    VNode new_entry_buttons(const EntryListProps& p, bool enabled);
    VNode rows(const EntryListProps& p);
    VNode row(std::size_t index, bool selected, bool tab_stop);
    VNode waiting_row(std::size_t index);
    void moved_to_come();
    void measured(Event& e, bool resized);
    void measured_empty(Event& e);
    void key(Event& e, std::size_t from);
    void scroll_later(double top, std::string focus_id);
    std::optional<std::size_t> selected_index(const std::optional<std::string>& selected) const;

    Host& host_;
    const EntryRows& rows_;
    Lifetime life_;
    std::uint64_t instance_; // tells this list's drawings from an earlier one's
    EntryListProps props_;   // the last ones drawn, for the handlers
    ListViewport view_;      // as measured last; zeros until then
    RowRange built_;
    std::string source_;
    // An offset the page sets at the next frame; measures from before it are stale until then.
    std::optional<double> scroll_to_;
    // The row the keys moved to, and its button's id, until that button has the focus.
    std::optional<std::size_t> moving_to_;
    // The row the keys moved to whose texts have not come: it takes the selection and the focus
    // once they have.
    std::optional<std::size_t> coming_to_;
    std::string focus_to_;
    std::string rows_built_; // the memo of the rows last built
    RowRange rows_built_range_;
};

} // namespace tarnwick::ui
