#pragma once
// Record fields that the edit records share: a part that may be left out or sent as null (both
// leave it as it is), and a list that may be left out but not null.

#include <optional>
#include <string_view>
#include <vector>

#include "json/decode.hpp"

namespace tarnwick::app {

template <class T, Decoded<T> (*decode)(const JsonValue&)>
RecordField optional_part(std::string_view name, std::optional<T>& target)
{
    return {name, [&target](const JsonValue& v) -> Decoded<void> {
                if (v.is_null())
                    target.reset();
                else
                    target = TRY(decode(v));
                return {};
            }};
}

template <class T, Decoded<T> (*decode)(const JsonValue&)>
RecordField list_part(std::string_view name, std::vector<T>& target)
{
    return {name, [&target](const JsonValue& v) -> Decoded<void> {
                target = TRY(decode_list<T>(v, decode));
                return {};
            }};
}

}  // namespace tarnwick::app
