#include "screens/browser/list_window.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick::ui {

namespace {

// A box not measured yet, or hidden (a narrow window shows one pane), has no height of its own:
// the assumed one stands in, so that the rows built are the ones a shown list starts with.
ListViewport usable(const ListViewport& view)
{
    ListViewport v = view;
    if (!(v.height > 0))
        v.height = assumed_viewport.height;
    if (!(v.row_height > 0))
        v.row_height = assumed_viewport.row_height;
    if (!(v.scroll_top > 0))
        v.scroll_top = 0;
    return v;
}

std::size_t row_at(double offset, double row_height)
{
    return static_cast<std::size_t>(std::max(0.0, std::floor(offset / row_height)));
}

} // namespace

RowRange visible_rows(const ListViewport& view, std::size_t count)
{
    ListViewport v = usable(view);
    // An offset measured before the list got shorter lies past its end; the browser clamps it.
    const double end = std::max(0.0, static_cast<double>(count) * v.row_height - v.height);
    const double top = std::min(v.scroll_top, end);
    std::size_t first = std::min(row_at(top, v.row_height), count);
    std::size_t last = std::min(static_cast<std::size_t>(std::ceil((top + v.height) / v.row_height)), count);
    return {first, std::max(first, last)};
}

std::size_t rows_per_page(const ListViewport& view)
{
    ListViewport v = usable(view);
    return std::max<std::size_t>(1, row_at(v.height, v.row_height));
}

RowRange rows_to_build(const ListViewport& view, std::size_t count, RowRange built)
{
    const RowRange shown = visible_rows(view, count);
    const std::size_t margin = rows_per_page(view);
    const std::size_t spare = std::max<std::size_t>(1, margin / 4);
    const std::size_t need_first = shown.first > spare ? shown.first - spare : 0;
    const std::size_t need_last = std::min(count, shown.last + spare);
    const bool covers = built.first <= need_first && built.last >= need_last;
    // Nor more than two margins beyond the view, as after the view got smaller.
    const bool tight = built.first + 2 * margin >= shown.first && built.last <= shown.last + 2 * margin;
    if (built.last <= count && built.first < built.last && covers && tight)
        return built;
    return {shown.first > margin ? shown.first - margin : 0, std::min(count, shown.last + margin)};
}

std::optional<std::size_t> row_for_key(std::string_view key, std::size_t from, std::size_t count,
                                       const ListViewport& view)
{
    if (count == 0)
        return std::nullopt;
    const std::size_t at = std::min(from, count - 1), end = count - 1, page = rows_per_page(view);
    if (key == "ArrowDown")
        return std::min(at + 1, end);
    if (key == "ArrowUp")
        return at > 0 ? at - 1 : 0;
    if (key == "PageDown")
        return std::min(at + page, end);
    if (key == "PageUp")
        return at > page ? at - page : 0;
    if (key == "Home")
        return 0;
    if (key == "End")
        return end;
    return std::nullopt;
}

double scroll_to_show(std::size_t row, const ListViewport& view)
{
    ListViewport v = usable(view);
    const double top = static_cast<double>(row) * v.row_height, bottom = top + v.row_height;
    if (top < v.scroll_top)
        return top;
    if (bottom > v.scroll_top + v.height)
        return std::max(0.0, bottom - v.height);
    return v.scroll_top;
}

} // namespace tarnwick::ui
