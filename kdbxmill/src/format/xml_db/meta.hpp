#pragma once
// The `Meta` element: the database-wide values, carried as they come and written back as they
// are, every child optional. `CustomIcons` and `CustomData` are always written; `Binaries`
// (attachments of version 3.1 files) and `HeaderHash` (the check of a version 3.1 header) are
// read but never written.

#include <cstdint>
#include <optional>
#include <string>

#include "db/types/database.hpp"
#include "format/xml_db/custom_data.hpp"
#include "format/xml_db/pools.hpp"
#include "format/xml_db/record.hpp"
#include "format/xml_db/timestamp.hpp"

namespace kdbxmill::xml_db {

struct MemoryProtectionElement {
    std::optional<bool> protect_title;
    std::optional<bool> protect_username;
    std::optional<bool> protect_password;
    std::optional<bool> protect_url;
    std::optional<bool> protect_notes;
};

struct MetaElement {
    std::optional<std::string> generator;
    std::optional<std::string> database_name;
    std::optional<XmlTimestamp> database_name_changed;
    std::optional<std::string> database_description;
    std::optional<XmlTimestamp> database_description_changed;
    std::optional<std::string> default_username;
    std::optional<XmlTimestamp> default_username_changed;
    std::optional<std::uint64_t> maintenance_history_days;
    std::optional<Color> color;
    std::optional<XmlTimestamp> master_key_changed;
    std::optional<std::int64_t> master_key_change_rec;
    std::optional<std::int64_t> master_key_change_force;
    std::optional<MemoryProtectionElement> memory_protection;
    std::optional<CustomIcons> custom_icons;
    std::optional<bool> recycle_bin_enabled;
    std::optional<Uuid> recycle_bin_uuid;
    std::optional<XmlTimestamp> recycle_bin_changed;
    std::optional<Uuid> entry_templates_group;
    std::optional<XmlTimestamp> entry_templates_group_changed;
    std::optional<Uuid> last_selected_group;
    std::optional<Uuid> last_top_visible_group;
    std::optional<std::int64_t> history_max_items;
    std::optional<std::int64_t> history_max_size;
    std::optional<XmlTimestamp> settings_changed;
    std::optional<Binaries> binaries;
    std::optional<CustomDataElement> custom_data;
    // KDBX 3.1 only (read, never written): base64 of the SHA-256 of the file's outer header.
    std::optional<std::string> header_hash;
};

extern const Record<MemoryProtectionElement> memory_protection_record;
extern const Record<MetaElement> meta_record;

// The model's Meta, whole: no default of a new database survives. A present `MemoryProtection`
// gives every flag a value (the password protected, the rest not, where the document is
// silent). `CustomIcons` and `Binaries` are left in the record for the pools.
kdbxmill::Meta meta_from_xml(MetaElement& read);
// Every value with its presence, times in the KDBX 4 form, the icons of the pool; no
// `Binaries`, and nothing the writer adds of its own.
MetaElement meta_to_xml(const kdbxmill::Meta& meta, const CustomIconPool& icons);
void write_meta(XmlWriter& out, const MetaElement& meta);

}  // namespace kdbxmill::xml_db
