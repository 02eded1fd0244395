#pragma once
// Firefox's native-messaging manifest for the KeePassXC-Browser extension: which program the
// browser starts when the extension connects. Enabling points it at this program (a manifest of
// another program is moved aside); disabling puts that one back, or removes ours. The file also
// tells who answers the extension now.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnwick::browser {

// The extension's Firefox add-on ID: an argument equal to it starts the program as the relay.
inline constexpr std::string_view extension_addon_id = "keepassxc-browser@keepassxc.org";
inline constexpr std::string_view native_host_name = "org.keepassxc.keepassxc_browser";
inline constexpr std::string_view manifest_description = "Tarnwick, answering the KeePassXC-Browser extension";

// Who the manifest points at, in this order.
enum class Holder { Ours, Keepassxc, Other, Nothing };
// "ours", "keepassxc", "other", "nothing".
std::string_view holder_name(Holder holder);

// <home>/.mozilla/native-messaging-hosts/org.keepassxc.keepassxc_browser.json, and the names of
// the moved-aside foreign manifest and of the manifest being written beside it.
std::filesystem::path browser_manifest_path(const std::filesystem::path& home);
std::filesystem::path manifest_backup_path(const std::filesystem::path& home);
std::filesystem::path manifest_temporary_path(const std::filesystem::path& home);

// Nothing when the file cannot be read, Other when it is no JSON, Ours for our description,
// Keepassxc for a path naming "keepassxc-proxy", else Other.
Holder manifest_holder(const std::filesystem::path& home);

// The manifest for the program, pretty-printed with its members in key order and no final
// line break; the error's text for a path that is not UTF-8.
kdbxmill::Result<std::string, std::string> manifest_text(const std::filesystem::path& executable);

// Writes ours through its temporary sibling, moving a foreign manifest aside first (an older
// copy aside is replaced) or dropping a stale copy aside when there was none. The steps done
// before a failure stay done. Errors are the file system's texts.
kdbxmill::Result<void, std::string> point_manifest_at(const std::filesystem::path& home,
                                                      const std::filesystem::path& executable);
// Unless the manifest is ours, nothing; otherwise the copy aside goes back, or ours is removed.
kdbxmill::Result<void, std::string> withdraw_manifest(const std::filesystem::path& home);

}  // namespace tarnwick::browser
