#pragma once
// The time rules the merge decides by: an item's own time, which of two moves of an item wins, and
// the survival rule for an item that one side has while the other side holds a deletion record
// for it.

#include <optional>

#include "db/types/database.hpp"
#include "util/timestamp.hpp"

namespace kdbxmill {

using OptionalTime = std::optional<Timestamp>;

// last_modification, or location_changed when that is absent.
inline OptionalTime item_time(const Times& times)
{
    return times.last_modification ? times.last_modification : times.location_changed;
}

// An item (entry or group) both sides have, under different parents: the source's place wins only
// when its move is strictly the later one; without both location_changed times nothing can be
// decided and the destination's place stays.
enum class LaterMove { Destination, Source, Unknown };

inline LaterMove later_move(const Times& destination, const Times& source)
{
    if (!destination.location_changed || !source.location_changed)
        return LaterMove::Unknown;
    return *destination.location_changed < *source.location_changed ? LaterMove::Source : LaterMove::Destination;
}

// The deletion record the database holds for the id, if any (its time may itself be absent).
inline const OptionalTime* deletion_record(const Database& db, const Uuid& id)
{
    const auto it = db.deleted_objects.find(id);
    return it == db.deleted_objects.end() ? nullptr : &it->second;
}

// A source-only item against the destination's record: it comes (back) only when it has a time
// and the record has none or an earlier one.
inline bool source_item_returns(const OptionalTime& item, const OptionalTime& record)
{
    return item && (!record || *record < *item);
}

// A destination-only item against the source's record: it stays only when both times are present
// and the deletion came first.
inline bool destination_item_stays(const OptionalTime& item, const OptionalTime& record)
{
    return item && record && *record < *item;
}

}  // namespace kdbxmill
