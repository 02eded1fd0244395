/*
 * Gives times and icons as optional plain values and copies an entry's field by name, so that a
 * field with empty text stays distinct from a missing one.
 */
#include "vault/view_values.hpp"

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

std::optional<std::string> field_text(const kdbxmill::Entry& entry, std::string_view name)
{
    if (const auto text = entry.get(name))
        return std::string(*text);
    return std::nullopt;
}

}  // namespace tarnwick::vault
