// Content comparison without copying: the merge compares every entry both sides have, so the
// copies that the definition speaks of (times and history emptied, "_LAST_MODIFIED" taken out)
// are never made. When Entry or Group gain a field, it must be added here; the merge tests change
// every field one at a time.

#include "db/merge/entry_compare.hpp"

#include <string_view>

namespace kdbxmill {

namespace {

constexpr std::string_view last_modified_key = "_LAST_MODIFIED";

std::size_t size_without_last_modified(const CustomData& data)
{
    return data.size() - (data.contains(std::string(last_modified_key)) ? 1 : 0);
}

bool custom_data_equal(const CustomData& a, const CustomData& b)
{
    if (size_without_last_modified(a) != size_without_last_modified(b))
        return false;
    for (const auto& [key, item] : a) {
        if (key == last_modified_key)
            continue;
        const auto it = b.find(key);
        if (it == b.end() || !(it->second == item))
            return false;
    }
    return true;
}

bool content_diverged_apart_from_attachments(const Entry& a, const Entry& b)
{
    return a.id != b.id || a.fields != b.fields || a.tags != b.tags ||
           a.icon != b.icon || a.foreground_color != b.foreground_color ||
           a.background_color != b.background_color || a.override_url != b.override_url ||
           a.auto_type != b.auto_type || a.quality_check != b.quality_check ||
           !custom_data_equal(a.custom_data, b.custom_data);
}

bool content_diverged(const Entry& a, const Entry& b)
{
    return a.attachments != b.attachments || content_diverged_apart_from_attachments(a, b);
}

}  // namespace

std::optional<CustomDataItem> take_last_modified(CustomData& custom_data)
{
    auto node = custom_data.extract(std::string(last_modified_key));
    if (node.empty())
        return std::nullopt;
    return std::move(node.mapped());
}

bool Entry::has_diverged(const Entry& a, const Entry& b)
{
    return a.parent != b.parent || a.previous_parent_group != b.previous_parent_group || content_diverged(a, b);
}

bool has_diverged_ignoring_location(const Entry& a, const Entry& b)
{
    return content_diverged(a, b);
}

bool has_diverged_apart_from_location_and_attachments(const Entry& a, const Entry& b)
{
    return content_diverged_apart_from_attachments(a, b);
}

bool groups_diverged(const Group& a, const Group& b)
{
    return a.id != b.id || a.name != b.name || a.notes != b.notes || a.tags != b.tags || a.icon != b.icon ||
           a.is_expanded != b.is_expanded || a.default_auto_type_sequence != b.default_auto_type_sequence ||
           a.enable_auto_type != b.enable_auto_type || a.enable_searching != b.enable_searching ||
           a.last_top_visible_entry != b.last_top_visible_entry ||
           a.previous_parent_group != b.previous_parent_group || !custom_data_equal(a.custom_data, b.custom_data);
}

}  // namespace kdbxmill
