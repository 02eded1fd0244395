/*
 * Provides one shared, stateless Clock over Timestamp::now(), built on the first call of
 * system_clock().
 */
#include "db/types/clock.hpp"

namespace kdbxmill {

namespace {

class SystemClock final : public Clock {
public:
    Timestamp now() const override { return Timestamp::now(); }
};

}  // namespace

const Clock& system_clock()
{
    static const SystemClock clock;
    return clock;
}

}  // namespace kdbxmill
