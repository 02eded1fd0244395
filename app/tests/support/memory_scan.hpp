#pragma once
// Looking for secrets in the test process's own memory: how often a secret's bytes occur in its
// readable mappings. Secrets are known to the scan only masked, so that the scan's own copy is
// never a match; run the scan in a child, so that it sees one case's life only.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/secret.hpp"

namespace tarnwick::app::testing {

// The bytes as the scan knows them.
std::string masked(std::span<const std::uint8_t> bytes);
// 24 random lower-case letters.
kdbxmill::SecretText random_secret();
// How often the masked needles occur unmasked in the process's readable memory.
int occurrences(const std::vector<std::string>& needles);

}  // namespace tarnwick::app::testing
