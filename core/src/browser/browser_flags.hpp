#pragma once
// The browser flags users and other KDBX programs keep in the custom data of groups and entries:
// hiding entries from every browser, restricting them to one paired browser, HTTP-authentication
// only or never, and not submitting a filled form. A flag counts only as plain text; a boolean
// flag is set only by the exact text "true".

#include <optional>
#include <string_view>

#include "db/types/database.hpp"

namespace tarnwick::browser {

inline constexpr std::string_view hide_entry_flag = "BrowserHideEntry";
inline constexpr std::string_view restrict_key_flag = "BrowserRestrictKey";
inline constexpr std::string_view only_http_auth_flag = "BrowserOnlyHttpAuth";
inline constexpr std::string_view not_http_auth_flag = "BrowserNotHttpAuth";
inline constexpr std::string_view skip_auto_submit_flag = "BrowserSkipAutoSubmit";

// The item's text when it holds plain text.
std::optional<std::string_view> custom_data_text(const kdbxmill::CustomData& data, std::string_view key);

// The value in the nearest group from this one up to the root that carries the key, whatever it
// says; none when no group on the way does.
std::optional<std::string_view> group_flag(const kdbxmill::Database& db, kdbxmill::GroupId group, std::string_view key);

// The entry's own value is "true", or else the nearest group's.
bool flag_is_true(const kdbxmill::Entry& entry, const kdbxmill::Database& db, kdbxmill::GroupId parent,
                  std::string_view key);

// Whether the entry is kept from the client (named by its association id): hidden when its own
// hide flag or the nearest group's is "true" (a group's other value never unhides an entry that
// hides itself), or when the nearest group's restriction names another client.
bool is_hidden_from_browser(const kdbxmill::Database& db, const kdbxmill::Entry& entry, kdbxmill::GroupId parent,
                            std::string_view client);

// Whether the entry named by the UUID text is out of the client's reach: the text is no UUID, no
// entry has it, it lies in the recycle bin, or it is hidden from the client.
bool entry_withheld(const kdbxmill::Database& db, std::string_view entry_uuid, std::string_view client);

}  // namespace tarnwick::browser
