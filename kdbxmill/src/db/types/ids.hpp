#pragma once
// The identifiers that tie the model together. Entries, groups and custom icons are named by
// UUIDs of distinct types (their id spaces are separate); attachments by a pool number.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "util/uuid.hpp"

namespace kdbxmill {

template <class Tag>
struct TypedId {
    Uuid uuid;

    static TypedId new_v4() { return TypedId{Uuid::new_v4()}; }
    static TypedId from_bytes(std::span<const std::uint8_t, 16> raw) { return TypedId{Uuid::from_bytes(raw)}; }
    const std::array<std::uint8_t, 16>& bytes() const { return uuid.bytes; }
    // 36-character lowercase hyphenated text, as every message shows ids.
    std::string to_string() const { return uuid.to_string(); }
    // "EntryId(…)": for diagnostics only, never for a user.
    std::string debug_string() const { return std::string(Tag::name) + "(" + uuid.to_string() + ")"; }

    friend auto operator<=>(const TypedId&, const TypedId&) = default;
};

struct EntryIdTag { static constexpr const char* name = "EntryId"; };
struct GroupIdTag { static constexpr const char* name = "GroupId"; };
struct CustomIconIdTag { static constexpr const char* name = "CustomIconId"; };

using EntryId = TypedId<EntryIdTag>;
using GroupId = TypedId<GroupIdTag>;
using CustomIconId = TypedId<CustomIconIdTag>;
using AttachmentId = std::uint64_t;

// The UUID of an id that may be absent, as a file writes it.
template <class Tag>
std::optional<Uuid> uuid_of(const std::optional<TypedId<Tag>>& id)
{
    if (!id)
        return std::nullopt;
    return id->uuid;
}

}  // namespace kdbxmill

template <class Tag>
struct std::hash<kdbxmill::TypedId<Tag>> {
    std::size_t operator()(const kdbxmill::TypedId<Tag>& id) const noexcept
    {
        return std::hash<kdbxmill::Uuid>{}(id.uuid);
    }
};

template <class Tag>
struct fmt::formatter<kdbxmill::TypedId<Tag>> : fmt::formatter<kdbxmill::Uuid> {
    auto format(const kdbxmill::TypedId<Tag>& id, fmt::format_context& ctx) const
    {
        return fmt::formatter<kdbxmill::Uuid>::format(id.uuid, ctx);
    }
};
