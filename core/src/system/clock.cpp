/*
 * Supplies one shared clock that reads real time, built on first use and handed out by const
 * reference.
 */
#include "system/clock.hpp"

namespace tarnwick::system {

namespace {

class SystemClock final : public Clock {
public:
    kdbxmill::Timestamp now() const override { return kdbxmill::Timestamp::now(); }
    Monotonic monotonic() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock& system_clock()
{
    static const SystemClock clock;
    return clock;
}

}  // namespace tarnwick::system
