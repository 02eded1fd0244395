#pragma once
// Icons: the icon an item names (a built-in number or a pooled custom icon) and the custom icons
// of the database's pool, each knowing which entry versions and groups show it.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "db/types/entry_version.hpp"
#include "db/types/ids.hpp"
#include "util/timestamp.hpp"

namespace kdbxmill {

class IconId {
public:
    enum class Kind : std::uint8_t { BuiltIn, Custom };

    // One of the standard icons; the number is not range-checked.
    static IconId built_in(std::uint64_t number) { return IconId(number); }
    static IconId custom(CustomIconId id) { return IconId(id); }

    Kind kind() const { return std::holds_alternative<CustomIconId>(value_) ? Kind::Custom : Kind::BuiltIn; }
    bool is_custom() const { return kind() == Kind::Custom; }
    std::optional<std::uint64_t> built_in_number() const;
    std::optional<CustomIconId> custom_id() const;

    friend bool operator==(const IconId&, const IconId&) = default;

private:
    explicit IconId(std::variant<std::uint64_t, CustomIconId> value) : value_(value) {}

    std::variant<std::uint64_t, CustomIconId> value_;
};

inline std::optional<std::uint64_t> IconId::built_in_number() const
{
    if (const auto* n = std::get_if<std::uint64_t>(&value_))
        return *n;
    return std::nullopt;
}

inline std::optional<CustomIconId> IconId::custom_id() const
{
    if (const auto* id = std::get_if<CustomIconId>(&value_))
        return *id;
    return std::nullopt;
}

// The custom id of an optional icon, when it names a custom icon.
inline std::optional<CustomIconId> custom_icon_of(const std::optional<IconId>& icon)
{
    return icon ? icon->custom_id() : std::nullopt;
}

struct CustomIcon {
    CustomIconId id{};                 // always equal to its key in the pool
    std::vector<std::uint8_t> data{};  // image bytes, stored and returned unchanged, never decoded
    std::optional<std::string> name{};
    std::optional<Timestamp> last_modification{};
    EntryUsers entry_users{};
    std::unordered_set<GroupId> group_users{};

    friend bool operator==(const CustomIcon&, const CustomIcon&) = default;
};

// Returned by EntryMut::set_custom_icon for an id the pool lacks; it has no display text.
struct UnknownCustomIconIdError {
    CustomIconId id;

    std::string debug_string() const { return "UnknownCustomIconIdError(" + id.debug_string() + ")"; }
    friend bool operator==(const UnknownCustomIconIdError&, const UnknownCustomIconIdError&) = default;
};

}  // namespace kdbxmill
