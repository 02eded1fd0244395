#pragma once
// Names one version of an entry (its current state or one history element), and the user sets
// of pooled attachments and icons, which hold (entry, version) pairs.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "db/types/ids.hpp"

namespace kdbxmill {

class EntryVersion {
public:
    enum class Kind : std::uint8_t { Current, History };

    constexpr EntryVersion() = default;
    static constexpr EntryVersion current() { return EntryVersion(); }
    // Element `index` of the entry's history list (0 is the newest push).
    static constexpr EntryVersion history(std::size_t index) { return EntryVersion(Kind::History, index); }

    constexpr Kind kind() const { return kind_; }
    constexpr bool is_current() const { return kind_ == Kind::Current; }
    // Meaningful for History only.
    constexpr std::size_t history_index() const { return index_; }
    // "Current" or "History(3)", for diagnostics.
    std::string debug_string() const
    {
        return is_current() ? std::string("Current") : fmt::format("History({})", index_);
    }

    friend constexpr auto operator<=>(const EntryVersion&, const EntryVersion&) = default;

private:
    constexpr EntryVersion(Kind kind, std::size_t index) : kind_(kind), index_(index) {}

    Kind kind_ = Kind::Current;
    std::size_t index_ = 0;
};

// One user of a pooled item: version `version` of entry `entry`.
struct EntryVersionId {
    EntryId entry;
    EntryVersion version;

    friend auto operator<=>(const EntryVersionId&, const EntryVersionId&) = default;
};

}  // namespace kdbxmill

template <>
struct std::hash<kdbxmill::EntryVersionId> {
    std::size_t operator()(const kdbxmill::EntryVersionId& user) const noexcept
    {
        const std::size_t h = std::hash<kdbxmill::EntryId>{}(user.entry);
        const std::size_t v = user.version.is_current() ? 0 : user.version.history_index() + 1;
        return h ^ (v * 0x9e3779b97f4a7c15ULL);
    }
};

namespace kdbxmill {

using EntryUsers = std::unordered_set<EntryVersionId>;

// Adds the pair when it is absent; serves the users of attachments and the entry users of icons.
inline void attachment_users_insert(EntryUsers& users, EntryVersionId user) { users.insert(user); }

}  // namespace kdbxmill
