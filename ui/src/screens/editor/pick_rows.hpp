#pragma once
// The move picker's rows: the tree flattened in order, indented by depth, with the moved group
// and everything below it not to be chosen.
#include "logic/records.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

struct PickRow {
    std::string id, label;
    bool may_choose = false;
    bool operator==(const PickRow&) const = default;
};
std::vector<PickRow> flatten(const GroupNode& root, std::string_view exclude);

}  // namespace tarnwick::ui
