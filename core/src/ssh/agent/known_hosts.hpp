#pragma once
// Host names for the host keys of a session-bound signature, from the user's OpenSSH known_hosts
// file (read only): the first plain host pattern of the first entry with that key. Hashed names,
// marked entries (@revoked, @cert-authority) and wildcard patterns name nothing; a key without a
// name is shown by its SHA-256 fingerprint.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/keys/ssh_wire.hpp"

namespace tarnwick::ssh {

inline constexpr std::string_view unreadable_host_key_text = "an unreadable host key";

// One name per key, in order; without a file every key is named by its fingerprint.
std::vector<std::string> known_host_names(const std::vector<Bytes>& host_keys,
                                          std::optional<std::string_view> known_hosts);

// ".ssh/known_hosts" under HOME, bytes that are not UTF-8 replaced; none without HOME or file.
std::optional<std::string> read_known_hosts_file();

}  // namespace tarnwick::ssh
