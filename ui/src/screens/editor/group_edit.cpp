/*
 * Trims the group's name, refuses one that is then empty, and builds the edit record with the
 * notes untouched.
 */
#include "screens/editor/group_edit.hpp"

#include "logic/format.hpp"

namespace tarnwick::ui {

Outcome<Json> group_edit(const GroupEditValues& values)
{
    std::string name(trim(values.name));
    if (name.empty())
        return Failure{"a group needs a name"};
    return Json::object({{"name", name}, {"notes", values.notes}, {"icon", values.icon ? Json(*values.icon) : Json()}});
}

}  // namespace tarnwick::ui
