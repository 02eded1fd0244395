/*
 * Finds a parsed object's member by comparing keys one by one.
 */
#include "json/json_value.hpp"

namespace tarnwick::app {

const JsonValue* JsonValue::find(std::string_view key) const
{
    // Backwards, so {"a":1,"a":2} yields 2 for "a".
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->key == key)
            return &it->value;
    return nullptr;
}

}  // namespace tarnwick::app
