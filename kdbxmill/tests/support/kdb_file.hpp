#pragma once
// KDB (version 1) files put together from records, encrypted the way KDB writers do, for tests
// of the KDB reader that need contents no real writer produces.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "format/keys/database_key.hpp"

namespace kdbxmill::testing {

// Decrypted content, record by record: fields, each closed record with its end field.
class KdbContent {
public:
    KdbContent& field(std::uint16_t type, std::span<const std::uint8_t> data);
    KdbContent& text(std::uint16_t type, std::string_view text);
    KdbContent& u32(std::uint16_t type, std::uint32_t value);
    KdbContent& u16(std::uint16_t type, std::uint16_t value);
    KdbContent& end();
    // A group with ID, name and level, closed.
    KdbContent& group(std::uint32_t id, std::string_view name, std::uint16_t level);
    // An entry in a group with a title and the empty attachment pair writers put everywhere, closed.
    KdbContent& entry(std::uint32_t group, std::string_view title);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

struct KdbFileRecipe {
    std::uint32_t flags = 0x2;
    std::uint32_t version = 0x00030004;
    std::uint32_t groups = 0;
    std::uint32_t entries = 0;
    std::vector<std::uint8_t> content;
    std::uint32_t rounds = 16;
    // Encrypt with Twofish rather than AES-256 (the flags alone do not choose it here).
    bool twofish = false;
    // Stored instead of the content's real hash.
    std::optional<std::array<std::uint8_t, 32>> content_hash;
};

// Fixed seeds and IV, so files are reproducible.
std::vector<std::uint8_t> write_kdb_file(const KdbFileRecipe& recipe, const DatabaseKey& key);

}  // namespace kdbxmill::testing
