#pragma once
// 16-byte UUIDs, stored in the order of their text form.

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "util/random.hpp"
#include "util/result.hpp"

namespace kdbxmill {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid from_bytes(std::span<const std::uint8_t, 16> raw);
    // A random version-4 UUID from the given source.
    static Result<Uuid, std::string> random_v4(RandomSource& random);
    // A random version-4 UUID from the system source; a failing source is fatal here.
    static Uuid new_v4();

    bool is_nil() const;
    // 36-character lowercase hyphenated text, 8-4-4-4-12.
    std::string to_string() const;
    // Reads the standard text forms, hex digits in either case: 32 digits, hyphenated 8-4-4-4-12,
    // and the hyphenated form in braces or after "urn:uuid:". None for any other text.
    static std::optional<Uuid> parse(std::string_view text);

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace kdbxmill

template <>
struct std::hash<kdbxmill::Uuid> {
    std::size_t operator()(const kdbxmill::Uuid& id) const noexcept
    {
        // The bytes of ids are random already; fold them.
        std::uint64_t a, b;
        std::memcpy(&a, id.bytes.data(), 8);
        std::memcpy(&b, id.bytes.data() + 8, 8);
        return static_cast<std::size_t>(a ^ (b * 0x9e3779b97f4a7c15ULL));
    }
};

template <>
struct fmt::formatter<kdbxmill::Uuid> : fmt::formatter<std::string_view> {
    auto format(const kdbxmill::Uuid& id, fmt::format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(id.to_string(), ctx);
    }
};
