// The records of a sync state file and their TOML keys, in declaration order.

#include <type_traits>

#include "sync/sync_state.hpp"
#include "text/toml/record.hpp"
#include "text/toml/writer.hpp"

namespace tarnwick::sync {

using toml::field;
using toml::Presence;

// Found by argument-dependent lookup from the TOML record codecs, so declared before the fields.
static const toml::Record<SyncRecord>& toml_record(std::type_identity<SyncRecord>);
static const toml::Record<ConflictInfo>& toml_record(std::type_identity<ConflictInfo>);
static const toml::Record<ErrorRecord>& toml_record(std::type_identity<ErrorRecord>);
static const toml::Record<SyncState>& toml_record(std::type_identity<SyncState>);

// All three keys are Required, so a last_sync table decodes whole or fails; a version never
// arrives without the digest that belongs to it.
constexpr toml::Field<SyncRecord> sync_record_fields[] = {
    field<&SyncRecord::remote_version>("remote_version", Presence::Required),
    field<&SyncRecord::local_sha256>("local_sha256", Presence::Required),
    field<&SyncRecord::synced_at>("synced_at", Presence::Required),
};

// rekeyed is the one key not marked Required; ConflictInfo initialises it to false.
constexpr toml::Field<ConflictInfo> conflict_info_fields[] = {
    field<&ConflictInfo::sidecar_path>("sidecar_path", Presence::Required),
    field<&ConflictInfo::detected_at>("detected_at", Presence::Required),
    field<&ConflictInfo::rekeyed>("rekeyed"),
};

constexpr toml::Field<ErrorRecord> error_record_fields[] = {
    field<&ErrorRecord::at>("at", Presence::Required),
    field<&ErrorRecord::message>("message", Presence::Required),
};

// No key is Required, as a database that never synced has none of the optional values. The strings
// are the file format: unknown keys are ignored on reading, so renaming one would silently drop
// its value from files already written, such as a moved_aside backup still to be settled. A member
// added to SyncState needs an entry here too, or it is neither read nor written.
constexpr toml::Field<SyncState> sync_state_fields[] = {
    field<&SyncState::last_sync>("last_sync"),
    field<&SyncState::conflict>("conflict"),
    field<&SyncState::remote_backups>("remote_backups"),
    field<&SyncState::pending_upload>("pending_upload"),
    field<&SyncState::last_error>("last_error"),
    field<&SyncState::unverified_since>("unverified_since"),
    field<&SyncState::unconfirmed_version>("unconfirmed_version"),
    field<&SyncState::missing_since>("missing_since"),
    field<&SyncState::moved_aside>("moved_aside"),
    field<&SyncState::moved_aside_sha256>("moved_aside_sha256"),
};

static const toml::Record<SyncRecord>& toml_record(std::type_identity<SyncRecord>)
{
    // Static, since the function returns a reference that must stay valid after it ends.
    static constexpr toml::Record<SyncRecord> record{"SyncRecord", sync_record_fields};
    return record;
}
static const toml::Record<ConflictInfo>& toml_record(std::type_identity<ConflictInfo>)
{
    static constexpr toml::Record<ConflictInfo> record{"ConflictInfo", conflict_info_fields};
    return record;
}
static const toml::Record<ErrorRecord>& toml_record(std::type_identity<ErrorRecord>)
{
    static constexpr toml::Record<ErrorRecord> record{"ErrorRecord", error_record_fields};
    return record;
}
static const toml::Record<SyncState>& toml_record(std::type_identity<SyncState>)
{
    static constexpr toml::Record<SyncState> record{"SyncState", sync_state_fields};
    return record;
}

toml::Read<SyncState> sync_state_from_text(std::string_view text)
{
    // TRY returns a parse error from here, so decode sees only well-formed TOML.
    const toml::Document doc = TRY(toml::parse(text));
    return toml::decode<SyncState>(doc);
}

kdbxmill::Result<std::string, toml::WriteError> sync_state_to_text(const SyncState& state)
{
    // An encoding failure returns here before write runs, so the caller gets the error and no
    // partial text.
    return toml::write(TRY(toml::encode(state)));
}

}  // namespace tarnwick::sync
