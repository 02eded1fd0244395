// The records of config.toml and their TOML keys, in declaration order, which is also the order
// in which they are written.

#include <type_traits>

#include "config/config.hpp"
#include "text/toml/record.hpp"
#include "text/toml/writer.hpp"

// EntrySort is the vault's: its names are found by argument-dependent lookup in its own namespace.
namespace tarnwick::vault {
// Only declared here, because the definition needs entry_sort_names, which comes later in
// tarnwick::config.
static const toml::EnumNames<EntrySort>& toml_enum(std::type_identity<EntrySort>);
}  // namespace tarnwick::vault

namespace tarnwick::config {

// The two must be the same type, not merely the same width: a platform where they are distinct
// 64-bit types stops the build here too.
static_assert(std::is_same_v<std::size_t, std::uint64_t>, "backups_to_keep is read as a u64");

using toml::field;
using toml::Presence;

// Found by argument-dependent lookup from the TOML record codecs, so declared before the fields
// that name the records.
static const toml::Record<Settings>& toml_record(std::type_identity<Settings>);
static const toml::Record<DatabaseEntry>& toml_record(std::type_identity<DatabaseEntry>);
static const toml::Record<KindCount>& toml_record(std::type_identity<KindCount>);
static const toml::Record<LastExport>& toml_record(std::type_identity<LastExport>);
static const toml::Record<Config>& toml_record(std::type_identity<Config>);

// The strings are the file format and are independent of the member names. A member can be renamed
// freely, but changing its string means that files already written no longer match. The member
// pointer gives each key its value type.
constexpr toml::Field<Settings> settings_fields[] = {
    field<&Settings::lock_after_secs>("lock_after_secs"),
    field<&Settings::lock_on_hide>("lock_on_hide"),
    field<&Settings::clipboard_clear_secs>("clipboard_clear_secs"),
    field<&Settings::backups_to_keep>("backups_to_keep"),
    field<&Settings::poll_interval_secs>("poll_interval_secs"),
    field<&Settings::password_check_days>("password_check_days"),
    field<&Settings::browser_integration>("browser_integration"),
    field<&Settings::entry_sort>("entry_sort"),
    field<&Settings::ssh_agent>("ssh_agent"),
    field<&Settings::lock_memory>("lock_memory"),
};

// The path alone is marked Required, since it identifies the entry. The others are optionals in
// the struct, so an absent key has a value of its own: quick_unlock can be unset, which differs
// from false.
constexpr toml::Field<DatabaseEntry> database_entry_fields[] = {
    field<&DatabaseEntry::path>("path", Presence::Required),
    field<&DatabaseEntry::key_file>("key_file"),
    field<&DatabaseEntry::last_opened>("last_opened"),
    field<&DatabaseEntry::remote_url>("remote_url"),
    field<&DatabaseEntry::username>("username"),
    field<&DatabaseEntry::password_checked>("password_checked"),
    field<&DatabaseEntry::quick_unlock>("quick_unlock"),
};

// Both halves are marked Required, as a count means nothing without its kind, and the struct's
// default of 0 should not pass for a recorded count.
constexpr toml::Field<KindCount> kind_count_fields[] = {
    field<&KindCount::kind>("kind", Presence::Required),
    field<&KindCount::count>("count", Presence::Required),
};

// All three keys are marked Required, although the record as a whole is optional in Config: an
// export is either recorded in full or not at all. The elements of counts use the KindCount record
// above.
constexpr toml::Field<LastExport> last_export_fields[] = {
    field<&LastExport::at>("at", Presence::Required),
    field<&LastExport::database>("database", Presence::Required),
    field<&LastExport::counts>("counts", Presence::Required),
};

// Ties the other records together: settings is one record, database a list of them and last_export
// an optional one. The list's order carries meaning, most recently opened first, so it must
// survive a round trip.
constexpr toml::Field<Config> config_fields[] = {
    field<&Config::settings>("settings"),
    field<&Config::database>("database"),
    field<&Config::last_export>("last_export"),
};

// These strings are the values that entry_sort takes in the file. A new EntrySort value needs a
// row here to have a name, and an existing string must stay as it is for saved files to keep their
// meaning.
constexpr std::pair<EntrySort, std::string_view> entry_sort_names[] = {
    {EntrySort::Title, "title"},
    {EntrySort::Created, "created"},
    {EntrySort::Modified, "modified"},
};

// The record is a static constant, so the returned reference stays valid for the whole run. The
// other toml_record functions below follow the same pattern.
static const toml::Record<Settings>& toml_record(std::type_identity<Settings>)
{
    static constexpr toml::Record<Settings> record{"Settings", settings_fields};
    return record;
}
static const toml::Record<DatabaseEntry>& toml_record(std::type_identity<DatabaseEntry>)
{
    static constexpr toml::Record<DatabaseEntry> record{"DatabaseEntry", database_entry_fields};
    return record;
}
static const toml::Record<KindCount>& toml_record(std::type_identity<KindCount>)
{
    static constexpr toml::Record<KindCount> record{"KindCount", kind_count_fields};
    return record;
}
static const toml::Record<LastExport>& toml_record(std::type_identity<LastExport>)
{
    static constexpr toml::Record<LastExport> record{"LastExport", last_export_fields};
    return record;
}
static const toml::Record<Config>& toml_record(std::type_identity<Config>)
{
    static constexpr toml::Record<Config> record{"Config", config_fields};
    return record;
}

// Works in two stages, text to document and document to Config. Both report their failure as
// Parse, so bad syntax and a value that does not fit its field reach the user with the same
// prefix.
kdbxmill::Result<Config, ConfigError> config_from_text(std::string_view text)
{
    const toml::Document doc = TRY_WITH(toml::parse(text), ConfigError::parse);
    return TRY_WITH(toml::decode<Config>(doc), ConfigError::parse);
}

// The reverse path, Config to table and table to text. A failure in either stage becomes a Write
// error and no partial text is returned.
kdbxmill::Result<std::string, ConfigError> config_to_text(const Config& config)
{
    const toml::Table table = TRY_WITH(toml::encode(config), ConfigError::write);
    return TRY_WITH(toml::write(table), ConfigError::write);
}

}  // namespace tarnwick::config

namespace tarnwick::vault {
static const toml::EnumNames<EntrySort>& toml_enum(std::type_identity<EntrySort>)
{
    static constexpr toml::EnumNames<EntrySort> names{"EntrySort", config::entry_sort_names};
    return names;
}
}  // namespace tarnwick::vault
