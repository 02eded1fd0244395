#include "screens/editor/pick_rows.hpp"

namespace tarnwick::ui {

namespace {

void flatten_into(const GroupNode& node, std::string_view exclude, std::size_t depth, bool excluded,
                  std::vector<PickRow>& rows)
{
    excluded = excluded || node.id == exclude;
    std::string label;
    for (std::size_t i = 0; i < depth; ++i)
        label += "\u00a0\u00a0\u00a0";
    rows.push_back(PickRow{node.id, label + node.name, !excluded});
    for (const auto& c : node.children)
        flatten_into(c, exclude, depth + 1, excluded, rows);
}

}  // namespace

std::vector<PickRow> flatten(const GroupNode& root, std::string_view exclude)
{
    std::vector<PickRow> rows;
    flatten_into(root, exclude, 0, false, rows);
    return rows;
}

}  // namespace tarnwick::ui
