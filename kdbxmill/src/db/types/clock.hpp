#pragma once
// The wall clock a database stamps its items with (creations, moves, deletion records), passed in
// with the database rather than read from a global, so that callers and tests decide what now is.

#include "util/timestamp.hpp"

namespace kdbxmill {

class Clock {
public:
    virtual ~Clock() = default;
    // The current time in UTC; the library drops the fraction of the second itself.
    virtual Timestamp now() const = 0;
};

// The system's real-time clock.
const Clock& system_clock();

}  // namespace kdbxmill
