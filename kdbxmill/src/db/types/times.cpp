/*
 * Cuts clock readings to whole seconds and gives a new item one shared instant for its five time
 * stamps.
 */
#include "db/types/times.hpp"

namespace kdbxmill {

Timestamp Times::now(const Clock& clock)
{
    return clock.now().whole_seconds();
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
