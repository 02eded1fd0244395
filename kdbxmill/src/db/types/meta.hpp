#pragma once
// Database-wide settings and metadata. Every field is optional; the custom icons and binaries of
// a file live in the database's pools, not here.

#include <cstdint>
#include <optional>
#include <string>

#include "db/types/color.hpp"
#include "db/types/custom_data.hpp"
#include "db/types/ids.hpp"
#include "util/timestamp.hpp"

namespace kdbxmill {

// Which standard fields the document asks to protect.
struct MemoryProtection {
    bool protect_title = false;
    bool protect_username = false;
    bool protect_password = false;
    bool protect_url = false;
    bool protect_notes = false;

    friend bool operator==(const MemoryProtection&, const MemoryProtection&) = default;
};

struct Meta {
    std::optional<std::string> generator;
    std::optional<std::string> database_name;
    std::optional<Timestamp> database_name_changed;
    std::optional<std::string> database_description;
    std::optional<Timestamp> database_description_changed;
    std::optional<std::string> default_username;
    std::optional<Timestamp> default_username_changed;
    std::optional<std::uint64_t> maintenance_history_days;  // stored and written, never applied
    std::optional<Color> color;
    std::optional<Timestamp> master_key_changed;
    std::optional<std::int64_t> master_key_change_rec;    // stored and written only
    std::optional<std::int64_t> master_key_change_force;  // stored and written only
    std::optional<MemoryProtection> memory_protection;
    std::optional<bool> recycle_bin_enabled;
    // The four group references need not name an existing group; removing a group tree clears
    // those that name a removed group.
    std::optional<GroupId> recycle_bin_uuid;
    std::optional<Timestamp> recycle_bin_changed;
    std::optional<GroupId> entry_templates_group;
    std::optional<Timestamp> entry_templates_group_changed;
    std::optional<GroupId> last_selected_group;
    std::optional<GroupId> last_top_visible_group;
    std::optional<std::int64_t> history_max_items;  // stored and written, never applied
    std::optional<std::int64_t> history_max_size;   // stored and written, never applied
    std::optional<Timestamp> settings_changed;
    CustomData custom_data;

    friend bool operator==(const Meta&, const Meta&) = default;
};

}  // namespace kdbxmill
