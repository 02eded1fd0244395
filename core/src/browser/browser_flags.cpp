/*
 * Decides from custom data whether an entry is kept from a browser client. custom_data_text reads
 * one value, group_flag repeats that up the chain of parents, and flag_is_true,
 * is_hidden_from_browser and entry_withheld build on the two. The views returned point into the
 * database, so they must not be kept across a change of it.
 */
#include "browser/browser_flags.hpp"

#include "util/uuid.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::browser {

std::optional<std::string_view> custom_data_text(const kdbxmill::CustomData& data, std::string_view key)
{
    const auto found = data.find(std::string(key));
    if (found == data.end() || !found->second.value)
        return std::nullopt;
    const std::string* text = found->second.value->as_text();
    if (text == nullptr)
        return std::nullopt;
    return std::string_view(*text);
}

std::optional<std::string_view> group_flag(const kdbxmill::Database& db, kdbxmill::GroupId group, std::string_view key)
{
    std::optional<kdbxmill::GroupId> at = group;
    while (at) {
        const kdbxmill::GroupRef ref(db, *at);
        // Any plain text ends the climb, even an empty one: "false" on a subgroup shields its
        // entries from a "true" on the parent.
        if (const auto value = custom_data_text(ref->custom_data, key))
            return value;
        at = ref->parent;
    }
    return std::nullopt;
}

bool flag_is_true(const kdbxmill::Entry& entry, const kdbxmill::Database& db, kdbxmill::GroupId parent,
                  std::string_view key)
{
    // A missing value compares unequal to "true", so it needs no check of its own.
    return custom_data_text(entry.custom_data, key) == "true" || group_flag(db, parent, key) == "true";
}

bool is_hidden_from_browser(const kdbxmill::Database& db, const kdbxmill::Entry& entry, kdbxmill::GroupId parent,
                            std::string_view client)
{
    // An entry that hides itself stays hidden whatever its groups say: a group's "false" would
    // otherwise hand a login the user hid to every paired browser.
    if (flag_is_true(entry, db, parent, hide_entry_flag))
        return true;
    const std::optional<std::string_view> restricted = group_flag(db, parent, restrict_key_flag);
    // An empty restriction admits every client and also cancels one set higher up. With "laptop"
    // here, the client "laptop" passes and "phone" does not.
    return restricted && !restricted->empty() && *restricted != client;
}

bool entry_withheld(const kdbxmill::Database& db, std::string_view entry_uuid, std::string_view client)
{
    const std::optional<kdbxmill::Uuid> id = kdbxmill::Uuid::parse(entry_uuid);
    if (!id)
        return true;
    const auto entry = db.entry(kdbxmill::EntryId{*id});
    if (!entry)
        return true;
    const kdbxmill::GroupId parent = (*entry)->parent;
    // Asked separately, since is_hidden_from_browser looks only at flags.
    if (vault::at_or_under_recycle_bin(db, parent))
        return true;
    return is_hidden_from_browser(db, **entry, parent, client);
}

}  // namespace tarnwick::browser
