#pragma once
// The seven times every group and entry version carries. Absent is a value of its own: it is
// compared, copied and written as absent, never read as a default time.

#include <cstdint>
#include <optional>

#include "db/types/clock.hpp"
#include "util/timestamp.hpp"

namespace kdbxmill {

struct Times {
    std::optional<Timestamp> creation;
    std::optional<Timestamp> last_modification;
    std::optional<Timestamp> last_access;
    std::optional<Timestamp> expiry;
    std::optional<Timestamp> location_changed;
    std::optional<bool> expires;
    std::optional<std::uint64_t> usage_count;

    // The clock's reading, the fraction of the second dropped: every stamp the library writes.
    static Timestamp now(const Clock& clock);
    // The times of a newly created item: the five instants equal to now, not expiring, never used.
    static Times for_new_item(Timestamp now);

    friend bool operator==(const Times&, const Times&) = default;
};

}  // namespace kdbxmill
