#pragma once
// Which rows of a long list are built: the ones in view and a margin around them. Every row has
// the same height, so a row's place follows from its index, and the rows not built are stood in
// for by two empty blocks of their height; scrolling, the keys and the scroll bar still reach every row.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tarnwick::ui {

// What the page measured of the list's scrolling box, in CSS pixels.
struct ListViewport {
    double scroll_top = 0;
    double height = 0;
    double row_height = 0;
};

// The rows [first, last).
struct RowRange {
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const RowRange&) const = default;
};

// Until the page has measured the list, a tall window's worth of rows of the style sheet's size.
inline constexpr ListViewport assumed_viewport{0, 1200, 52};

// The rows in view (any part of them).
RowRange visible_rows(const ListViewport& view, std::size_t count);

// The rows to build: `built` while it still holds the rows in view with a quarter of the margin to
// spare on each side (so that scrolling builds rows once every few of them, not at every pixel)
// and reaches no further than two margins beyond them, else the rows in view and a margin of a
// viewport's worth on each side.
RowRange rows_to_build(const ListViewport& view, std::size_t count, RowRange built);

// How many rows a page key moves by: the rows that fit in the view, at least one.
std::size_t rows_per_page(const ListViewport& view);

// The row a key moves to from `from` (ArrowUp, ArrowDown, PageUp, PageDown, Home, End); none for
// other keys or an empty list.
std::optional<std::size_t> row_for_key(std::string_view key, std::size_t from, std::size_t count,
                                       const ListViewport& view);

// The scroll offset that shows the whole row and moves the view the least.
double scroll_to_show(std::size_t row, const ListViewport& view);

} // namespace tarnwick::ui
