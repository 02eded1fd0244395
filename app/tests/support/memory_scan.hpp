#pragma once
// Looking for secrets in a process's memory: how often a secret's bytes occur in its readable
// mappings. Secrets are known to the scan only masked, so that the scan's own copy is never a
// match; to look into this process, run the scan in a child, so that it sees one case's life only.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/secret.hpp"

namespace tarnwick::app::testing {

// The bytes as the scan knows them.
std::string masked(std::span<const std::uint8_t> bytes);
// The masked bytes of an ASCII text as UTF-16 (little-endian) has them, as a JavaScript engine
// may keep a string.
std::string masked_utf16(std::span<const std::uint8_t> bytes);
// 24 random lower-case letters.
kdbxmill::SecretText random_secret();
// How often the masked needles occur unmasked in the process's readable memory.
int occurrences(const std::vector<std::string>& needles);

// Where one needle was found in a process: the count per mapping ("[heap]", "[anon]", a file).
struct Found {
    int total = 0;
    std::map<std::string, int> by_mapping;
};
// Each masked needle's occurrences in the readable memory of the process; none when its memory
// cannot be read (gone, or not ours to read).
std::optional<std::vector<Found>> occurrences_in(pid_t pid, const std::vector<std::string>& needles);

// The process and all its descendants, with their command names.
struct ProcessName {
    pid_t pid = 0;
    std::string name;
};
std::vector<ProcessName> process_tree(pid_t root);

}  // namespace tarnwick::app::testing
