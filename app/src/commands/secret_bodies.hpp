#pragma once
// The read-frame bodies that hand out one secret of the open vault: a field's value and the
// entry's current one-time code. The commands that reveal them and those that copy them share
// these; the vault mutex is held only while the value is made.

#include <string>
#include <string_view>

#include "state/app_state.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/otp.hpp"

namespace tarnwick::app {

inline constexpr std::string_view vault_locked_text = "the vault is locked";

// The field's text, plain or protected, in a secret buffer; or the vault's error text.
kdbxmill::Result<kdbxmill::SecretText, std::string> field_value_body(AppState& state, std::string_view id,
                                                                     std::string_view field);

// The entry's one-time code at the state's clock; or the vault's error text.
kdbxmill::Result<vault::OtpView, std::string> totp_body(AppState& state, std::string_view id);

}  // namespace tarnwick::app
