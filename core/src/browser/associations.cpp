/*
 * Reads and writes browser pairings as custom data items of the database. store_association opens
 * a change session, asks association_key whether the id is free, puts the key and the creation
 * time in through set_custom_data, and saves the session last.
 */
#include "browser/associations.hpp"

#include "browser/browser_flags.hpp"
#include "store/time_text.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::browser {

std::optional<std::string> association_key(const kdbxmill::Database& db, std::string_view id)
{
    std::string key(association_key_prefix);
    key += id;
    const std::optional<std::string_view> text = custom_data_text(db.meta.custom_data, key);
    // Copied into a string of its own, because the view points into the custom data and would not
    // outlive a change of the item.
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<kdbxmill::CustomDataItem> set_custom_data(kdbxmill::CustomData& data, std::string key,
                                                        kdbxmill::CustomDataItem item)
{
    // The item goes in as a copy, so it is still whole for the exchange below when the key exists
    // already.
    auto [at, inserted] = data.try_emplace(std::move(key), item);
    if (inserted)
        return std::nullopt;
    return std::exchange(at->second, std::move(item));
}

kdbxmill::Result<StoreOutcome, vault::VaultError> store_association(vault::OpenVault& vault, std::string_view id,
                                                                    std::string_view key)
{
    const system::Clock& clock = *vault.seams().clock;
    vault::ChangeSession session = TRY(vault::ChangeSession::begin(vault));
    kdbxmill::Database& db = session.database();
    if (association_key(db, id))
        return StoreOutcome::Taken;  // the session puts its (equal) copy back
    const kdbxmill::Timestamp now = kdbxmill::Times::now(clock);
    const std::string created = store::backup_timestamp(clock);
    std::string name(association_key_prefix);
    name += id;
    (void)set_custom_data(db.meta.custom_data, std::move(name),
                          {kdbxmill::CustomDataValue::from_text(std::string(key)), now});
    name = association_created_prefix;
    name += id;
    (void)set_custom_data(db.meta.custom_data, std::move(name), {kdbxmill::CustomDataValue::from_text(created), now});
    // A failed save leaves here with its error, so Stored is returned only once the save has
    // succeeded.
    TRY(session.save());
    return StoreOutcome::Stored;
}

}  // namespace tarnwick::browser
