#pragma once
// The configuration file as the program writes it when every setting has its default value.

#include <string_view>

namespace tarnwick::testing {

inline constexpr std::string_view default_config_text =
    "database = []\n"
    "\n"
    "[settings]\n"
    "lock_after_secs = 300\n"
    "lock_on_hide = false\n"
    "clipboard_clear_secs = 30\n"
    "backups_to_keep = 10\n"
    "poll_interval_secs = 300\n"
    "password_check_days = 14\n"
    "browser_integration = false\n"
    "entry_sort = \"title\"\n"
    "ssh_agent = false\n"
    "lock_memory = false\n";

}  // namespace tarnwick::testing
