#pragma once
// An entry's expiry as an edit sets it: never, or at a UTC time written YYYY-MM-DDTHH:MM:SSZ.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "db/types/entry_handle.hpp"
#include "util/result.hpp"
#include "util/timestamp.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

struct Expiry {
    struct Never {};
    struct At {
        std::string at;
    };
    std::variant<Never, At> value;

    static Expiry never() { return Expiry{Never{}}; }
    static Expiry at_time(std::string text) { return Expiry{At{std::move(text)}}; }
};

// Exactly the form "%Y-%m-%dT%H:%M:%SZ" (four-digit year, two digits for the others), a date and
// time that exist; none for anything else.
std::optional<kdbxmill::Timestamp> parse_utc_time(std::string_view text);

// Never clears the expires flag and keeps the stored instant; At sets both, or refuses a text of
// another form with a Message quoting it.
kdbxmill::Result<void, VaultError> apply_expiry(const kdbxmill::EntryMut& entry, const Expiry& expiry);

}  // namespace tarnwick::vault
