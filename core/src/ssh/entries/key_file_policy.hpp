#pragma once
// Where an SSH key entry's private key text comes from: another attachment of the entry, or a
// file that its settings name. A key file is read only from the database's own folder or from
// the user's ~/.ssh, never through a ".." component, and only up to 1 MiB.

#include <filesystem>
#include <optional>
#include <string>

#include "db/types/entry_handle.hpp"
#include "ssh/keeagent/keeagent_settings.hpp"
#include "system/file_ops.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::ssh {

namespace key_source_text {
inline constexpr std::string_view no_attachment = "the entry has no attachment named {}";
inline constexpr std::string_view no_folder = "the database's folder is not one to read keys from";
inline constexpr std::string_view outside = "{} is outside the database's folder and ~/.ssh";
}  // namespace key_source_text

// What the key files are resolved against: the home directory (HOME, when set and UTF-8) and
// the file operations.
struct KeyFileEnvironment {
    std::optional<std::string> home;
    const system::FileOps* files = &system::real_file_ops();

    // HOME from the process's environment.
    static KeyFileEnvironment from_process();
};

struct ResolvedKey {
    kdbxmill::SecretBytes text;
    std::string name;    // the attachment's name, or the key file's file name
    std::string source;  // "attachment {}" or "file {}"
};

// "$HOME" and "${HOME}" become the home directory; every other variable ($NAME, ${NAME}) is
// removed; a "$" that starts no name stays. Then a leading "~/" is the home directory.
std::string expand_key_file_name(std::string_view name, const std::optional<std::string>& home);

// The key file's path for the settings' file name, or the refusal text.
kdbxmill::Result<std::filesystem::path, std::string> key_file_path(const std::filesystem::path& database,
                                                                   std::string_view name,
                                                                   const std::optional<std::string>& home);

// The key text the settings point to; the errors are the texts above and those of the file reader.
kdbxmill::Result<ResolvedKey, std::string> resolve_key_file(const std::filesystem::path& database,
                                                            const kdbxmill::EntryRef& entry,
                                                            const KeeAgentSettings& settings,
                                                            const KeyFileEnvironment& environment);

}  // namespace tarnwick::ssh
