#pragma once
// The one-time code of an entry: its "otp" field read, parsed and computed at the clock's time.
// Nothing is kept: every call reads the field and the clock again.

#include <string>
#include <string_view>
#include <variant>

#include "db/types/database.hpp"
#include "system/clock.hpp"
#include "util/result.hpp"
#include "vault/otp.hpp"

namespace tarnwick::vault {

// The three refusals of entry_totp, with the shapes and display texts of the vault error's
// NotFound, NoField and Otp, for which they stand until that error is joined here.
struct EntryTotpError {
    struct NotFound {};
    struct NoField { std::string name; };
    struct Otp { std::string text; };

    std::variant<NotFound, NoField, Otp> value;

    std::string message() const;
};

// The entry named by the UUID text (in any of its forms; the current version, found wherever it
// is, the recycle bin included), its field "otp" protected or not, the clock read once.
kdbxmill::Result<OtpView, EntryTotpError> entry_totp(const kdbxmill::Database& db, std::string_view entry_id,
                                                     const system::Clock& clock);

}  // namespace tarnwick::vault
