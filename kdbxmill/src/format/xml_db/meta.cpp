/*
 * Carries the database-wide values between the XML record and the model. The field tables tie
 * element names to record members and value kinds, and the two records built on them do the
 * reading and writing. On the way in, meta_from_xml empties a filled record into the model; on the
 * way out, meta_to_xml builds a new record that write_meta then writes. Times and group references
 * change type at this border: the record holds timestamps and plain UUIDs, the model instants and
 * GroupIds. Icons travel beside Meta in a pool of their own.
 */
#include "format/xml_db/meta.hpp"

#include "format/xml_db/kinds.hpp"

namespace kdbxmill::xml_db {

namespace {

// The flags are optional so that a missing one can be told from a False one; protection_from_xml
// decides what a missing one means.
const Field memory_protection_fields[] = {
    field<&MemoryProtectionElement::protect_title, kind::optional_boolean>("ProtectTitle"),
    field<&MemoryProtectionElement::protect_username, kind::optional_boolean>("ProtectUserName"),
    field<&MemoryProtectionElement::protect_password, kind::optional_boolean>("ProtectPassword"),
    field<&MemoryProtectionElement::protect_url, kind::optional_boolean>("ProtectURL"),
    field<&MemoryProtectionElement::protect_notes, kind::optional_boolean>("ProtectNotes"),
};

// Each row binds a member by pointer, so the order of the rows need not follow that of the struct.
// The group references use the lenient UUID kind: a blank element counts as absent, where
// optional_uuid would hand the blank text to uuid_parse. The signed kinds leave room for values
// such as -1, which MaintenanceHistoryDays, being unsigned, cannot hold.
const Field meta_fields[] = {
    field<&MetaElement::generator, kind::optional_text>("Generator"),
    field<&MetaElement::database_name, kind::optional_text>("DatabaseName"),
    field<&MetaElement::database_name_changed, kind::optional_timestamp>("DatabaseNameChanged"),
    field<&MetaElement::database_description, kind::optional_text>("DatabaseDescription"),
    field<&MetaElement::database_description_changed, kind::optional_timestamp>("DatabaseDescriptionChanged"),
    field<&MetaElement::default_username, kind::optional_text>("DefaultUserName"),
    field<&MetaElement::default_username_changed, kind::optional_timestamp>("DefaultUserNameChanged"),
    field<&MetaElement::maintenance_history_days, kind::optional_number>("MaintenanceHistoryDays"),
    field<&MetaElement::color, kind::optional_color>("Color"),
    field<&MetaElement::master_key_changed, kind::optional_timestamp>("MasterKeyChanged"),
    field<&MetaElement::master_key_change_rec, kind::optional_signed_number>("MasterKeyChangeRec"),
    field<&MetaElement::master_key_change_force, kind::optional_signed_number>("MasterKeyChangeForce"),
    field<&MetaElement::memory_protection, kind::optional_record<memory_protection_record>>("MemoryProtection"),
    field<&MetaElement::custom_icons, kind::optional_record<custom_icons_record>>("CustomIcons"),
    field<&MetaElement::recycle_bin_enabled, kind::optional_boolean>("RecycleBinEnabled"),
    field<&MetaElement::recycle_bin_uuid, kind::optional_uuid_lenient>("RecycleBinUUID"),
    field<&MetaElement::recycle_bin_changed, kind::optional_timestamp>("RecycleBinChanged"),
    field<&MetaElement::entry_templates_group, kind::optional_uuid_lenient>("EntryTemplatesGroup"),
    field<&MetaElement::entry_templates_group_changed, kind::optional_timestamp>("EntryTemplatesGroupChanged"),
    field<&MetaElement::last_selected_group, kind::optional_uuid_lenient>("LastSelectedGroup"),
    field<&MetaElement::last_top_visible_group, kind::optional_uuid_lenient>("LastTopVisibleGroup"),
    field<&MetaElement::history_max_items, kind::optional_signed_number>("HistoryMaxItems"),
    field<&MetaElement::history_max_size, kind::optional_signed_number>("HistoryMaxSize"),
    field<&MetaElement::settings_changed, kind::optional_timestamp>("SettingsChanged"),
    field<&MetaElement::binaries, kind::optional_record<binaries_record>>("Binaries"),
    field<&MetaElement::header_hash, kind::optional_text>("HeaderHash"),
    field<&MetaElement::custom_data, kind::optional_record<custom_data_record>>("CustomData"),
};

// Absence is kept, and a present UUID is wrapped without asking whether such a group exists.
std::optional<GroupId> group_of(const std::optional<Uuid>& id)
{
    if (!id)
        return std::nullopt;
    return GroupId{*id};
}

// Fills the gaps flag by flag. A document that holds only ProtectURL with True gives title false,
// username false, password true, URL true and notes false.
kdbxmill::MemoryProtection protection_from_xml(const MemoryProtectionElement& read)
{
    // The values go in by position and are all bool, so a swapped pair would still compile. Keep
    // the order title, username, password, URL, notes here and in protection_to_xml.
    return kdbxmill::MemoryProtection{read.protect_title.value_or(false), read.protect_username.value_or(false),
                                      read.protect_password.value_or(true), read.protect_url.value_or(false),
                                      read.protect_notes.value_or(false)};
}

// All five flags come out present, so defaults filled in on reading are written explicitly: a
// document with ProtectURL alone gets five elements back.
MemoryProtectionElement protection_to_xml(const kdbxmill::MemoryProtection& flags)
{
    return MemoryProtectionElement{flags.protect_title, flags.protect_username, flags.protect_password, flags.protect_url,
                            flags.protect_notes};
}

}  // namespace

// The header's extern declaration lets meta_fields refer to this record before its definition, and
// gives the const object external linkage.
const Record<MemoryProtectionElement> memory_protection_record{"MemoryProtection", memory_protection_fields};
const Record<MetaElement> meta_record{"Meta", meta_fields};

// Consumes the record's strings and custom data, so call it once for a record. HeaderHash is not
// touched and can still be checked afterwards, as are the icons and binaries, which the pool
// functions take separately.
kdbxmill::Meta meta_from_xml(MetaElement& read)
{
    kdbxmill::Meta meta;
    // Moving from an optional leaves it engaged with a moved-from string, so after this call the
    // presence of a text in the record no longer says anything about its content.
    meta.generator = std::move(read.generator);
    meta.database_name = std::move(read.database_name);
    meta.database_name_changed = instant_of(read.database_name_changed);
    meta.database_description = std::move(read.database_description);
    meta.database_description_changed = instant_of(read.database_description_changed);
    meta.default_username = std::move(read.default_username);
    meta.default_username_changed = instant_of(read.default_username_changed);
    meta.maintenance_history_days = read.maintenance_history_days;
    meta.color = read.color;
    meta.master_key_changed = instant_of(read.master_key_changed);
    meta.master_key_change_rec = read.master_key_change_rec;
    meta.master_key_change_force = read.master_key_change_force;
    // A missing element and an empty one differ. The defaults apply only to an element that is
    // there, so an empty MemoryProtection yields flags with just the password protected, while a
    // missing one sets nothing.
    if (read.memory_protection)
        meta.memory_protection = protection_from_xml(*read.memory_protection);
    meta.recycle_bin_enabled = read.recycle_bin_enabled;
    // Group references are stored unresolved. In xml_document_to_database this runs before the
    // tree is filled, so there is nothing yet to look them up in.
    meta.recycle_bin_uuid = group_of(read.recycle_bin_uuid);
    meta.recycle_bin_changed = instant_of(read.recycle_bin_changed);
    meta.entry_templates_group = group_of(read.entry_templates_group);
    meta.entry_templates_group_changed = instant_of(read.entry_templates_group_changed);
    meta.last_selected_group = group_of(read.last_selected_group);
    meta.last_top_visible_group = group_of(read.last_top_visible_group);
    meta.history_max_items = read.history_max_items;
    meta.history_max_size = read.history_max_size;
    meta.settings_changed = instant_of(read.settings_changed);
    if (read.custom_data)
        meta.custom_data = custom_data_from_xml(std::move(*read.custom_data));
    return meta;
}

// Copies everything and leaves the model and the pool as they were; the icon images are copied
// too, so the record costs as much memory again as the pool's data. HeaderHash is left absent,
// since it belongs to a header of version 3.1.
MetaElement meta_to_xml(const kdbxmill::Meta& meta, const CustomIconPool& icons)
{
    MetaElement out;
    out.generator = meta.generator;
    out.database_name = meta.database_name;
    out.database_name_changed = written_form(meta.database_name_changed);
    out.database_description = meta.database_description;
    out.database_description_changed = written_form(meta.database_description_changed);
    out.default_username = meta.default_username;
    out.default_username_changed = written_form(meta.default_username_changed);
    out.maintenance_history_days = meta.maintenance_history_days;
    out.color = meta.color;
    out.master_key_changed = written_form(meta.master_key_changed);
    out.master_key_change_rec = meta.master_key_change_rec;
    out.master_key_change_force = meta.master_key_change_force;
    // Absent flags stay absent here, so a rewrite does not invent a MemoryProtection element.
    if (meta.memory_protection)
        out.memory_protection = protection_to_xml(*meta.memory_protection);
    // Assigned without a condition, so the optional is engaged even for an empty pool and the
    // element is written with no icons in it. The custom data below is handled in the same way.
    out.custom_icons = custom_icons_to_xml(icons);
    out.recycle_bin_enabled = meta.recycle_bin_enabled;
    out.recycle_bin_uuid = uuid_of(meta.recycle_bin_uuid);
    out.recycle_bin_changed = written_form(meta.recycle_bin_changed);
    out.entry_templates_group = uuid_of(meta.entry_templates_group);
    out.entry_templates_group_changed = written_form(meta.entry_templates_group_changed);
    out.last_selected_group = uuid_of(meta.last_selected_group);
    out.last_top_visible_group = uuid_of(meta.last_top_visible_group);
    out.history_max_items = meta.history_max_items;
    out.history_max_size = meta.history_max_size;
    out.settings_changed = written_form(meta.settings_changed);
    out.custom_data = custom_data_to_xml(meta.custom_data);
    return out;
}

// Writes what the record holds and adds nothing, so any choice about what is left out has to be
// made in meta_to_xml.
void write_meta(XmlWriter& out, const MetaElement& meta)
{
    meta_record.write(out, "Meta", meta);
}

}  // namespace kdbxmill::xml_db
