#include "db/types/times.hpp"

namespace kdbxmill {

namespace {
times_testing::Clock clock_override = nullptr;
}  // namespace

namespace times_testing {
void set_clock(Clock clock) { clock_override = clock; }
}  // namespace times_testing

Timestamp Times::now()
{
    const Timestamp t = clock_override != nullptr ? clock_override() : Timestamp::now();
    return t.whole_seconds();
}

Times Times::for_new_item(Timestamp now)
{
    return Times{
        .creation = now,
        .last_modification = now,
        .last_access = now,
        .expiry = now,
        .location_changed = now,
        .expires = false,
        .usage_count = 0,
    };
}

}  // namespace kdbxmill
