/*
 * Turns optional model values into optional plain ones for the view records, so that an absent
 * instant, icon or value stays absent rather than showing as an empty text.
 */
#include "vault/view/view_values.hpp"

namespace tarnwick::vault {

std::optional<std::string> time_text(const std::optional<kdbxmill::Timestamp>& instant)
{
    if (!instant)
        return std::nullopt;
    return instant->to_iso8601();
}

std::optional<std::uint64_t> built_in_icon(const std::optional<kdbxmill::IconId>& icon)
{
    return icon ? icon->built_in_number() : std::nullopt;
}

std::optional<std::string> value_text(const kdbxmill::Value* value)
{
    if (value == nullptr)
        return std::nullopt;
    return std::string(value->text());
}

}  // namespace tarnwick::vault
