#pragma once
// The group editor's pure side: its typed values and the edit record they make.
#include "logic/json.hpp"
#include "logic/outcome.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::ui {

struct GroupEditValues {
    std::string name, notes;
    std::optional<std::int64_t> icon;
};
Outcome<Json> group_edit(const GroupEditValues& values);

}  // namespace tarnwick::ui
