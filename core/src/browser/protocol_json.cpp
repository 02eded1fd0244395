/*
 * Builds JSON strings and one-member objects in wiping memory, and reads text members without
 * copying them.
 */
#include "browser/protocol_json.hpp"

namespace tarnwick::browser {

Json json_text(std::string_view text)
{
    Json value(Json::value_t::string);
    value.get_ref<WipingString&>().assign(text.data(), text.size());
    return value;
}

Json json_object_of(std::string_view key, Json value)
{
    Json object(Json::value_t::object);
    object[WipingString(key)] = std::move(value);
    return object;
}

std::string_view text_member(const Json& value, std::string_view key)
{
    if (!value.is_object())
        return {};
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string())
        return {};
    const WipingString& text = found->get_ref<const WipingString&>();
    // The view points into the string held by value, so it is good only while that value lives
    // unchanged.
    return {text.data(), text.size()};
}

}  // namespace tarnwick::browser
