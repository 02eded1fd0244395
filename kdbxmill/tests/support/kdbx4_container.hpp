#pragma once
// KDBX 4 containers put together from the library's container pieces, the way the database
// writer and reader chain them, for tests of those pieces with a dummy payload.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format/database_config.hpp"
#include "format/keys/database_key.hpp"
#include "format/kdbx4/inner_header.hpp"
#include "support/large_gzip.hpp"
#include "support/test_constants.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill::testing {

struct ContainerRecipe {
    DatabaseConfig config;
    std::string document = "<KeePassFile/>";
    // When given, the document instead (with gzip compression): long hostile documents in small
    // files.
    std::vector<GzipRun> document_runs;
    // When given too, the inner header's bytes instead of those written from `bodies`: records
    // whose bodies are too large to hold.
    std::vector<GzipRun> inner_header_runs;
    std::vector<std::pair<bool, std::vector<std::uint8_t>>> bodies;  // (protected, bytes)
    std::vector<std::uint8_t> kdf_seed = std::vector<std::uint8_t>(32, 0x5C);
    // Applied to the compressed payload before it is encrypted, for faults of the compression.
    std::function<void(SecretBytes&)> damage_compressed;
};

// Fixed seeds, IV and stream key (sized as the writer draws them), so files are reproducible.
std::vector<std::uint8_t> write_container(const ContainerRecipe& recipe, const DatabaseKey& key);

struct OpenedContainer {
    Kdbx4InnerHeader inner;
    std::string document;
    DatabaseConfig config;
};

// The reading steps in order; a failure is the failing step's display text.
Result<OpenedContainer, std::string> read_container(std::span<const std::uint8_t> file, const DatabaseKey& key);

DatabaseKey password_key(std::string_view password);

// What opening the whole file gives: "opened", or the error's message as a user reads it.
std::string open_error(std::span<const std::uint8_t> file, DatabaseKey key = password_key(test_password));

}  // namespace kdbxmill::testing
