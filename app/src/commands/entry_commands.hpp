#pragma once
// One entry of the open vault: its view and the views of its earlier versions, the text of one
// field, the current one-time code. All read only, through the read frame.

#include <string_view>

#include "dispatch/command.hpp"
#include "vault/otp/otp.hpp"

namespace tarnwick::app {

CommandResult entry(CommandContext& context);
CommandResult entry_history(CommandContext& context);
CommandResult secret(CommandContext& context);
CommandResult totp(CommandContext& context);

// The bodies the revealing and the copying commands share; `touch` stamps the idle clock first.
kdbxmill::Result<kdbxmill::SecretText, std::string> field_value_body(AppHandle& app, bool touch, std::string_view id,
                                                                     std::string_view field);
kdbxmill::Result<vault::OtpView, std::string> totp_body(AppHandle& app, bool touch, std::string_view id);

}  // namespace tarnwick::app
