#pragma once
// The message by which the application steers one database's sync worker: a kind and an argument
// byte. Made only through the named constructors, so an argument always means what its kind says.

#include <cstdint>

#include "sync/sync_outcome.hpp"

namespace tarnwick::sync {

class SyncControl {
public:
    enum class Kind : std::uint8_t {
        LocalChange = 0,  // this application wrote the database file: start or restart the delay
        SyncNow = 1,      // a pass, also while paused
        Pause = 2,        // argument 1 pauses, 0 resumes
        Resolve = 3,      // argument: the Resolution, as its byte
        Stop = 4,         // end the worker
    };

    static constexpr SyncControl local_change() { return SyncControl(Kind::LocalChange, 0); }
    static constexpr SyncControl sync_now() { return SyncControl(Kind::SyncNow, 0); }
    static constexpr SyncControl pause(bool paused) { return SyncControl(Kind::Pause, paused ? 1 : 0); }
    static constexpr SyncControl resolve(Resolution side)
    {
        return SyncControl(Kind::Resolve, static_cast<std::uint8_t>(side));
    }
    static constexpr SyncControl stop() { return SyncControl(Kind::Stop, 0); }

    constexpr Kind kind() const { return kind_; }
    constexpr std::uint8_t argument() const { return argument_; }
    friend constexpr bool operator==(SyncControl, SyncControl) = default;

private:
    constexpr SyncControl(Kind kind, std::uint8_t argument) : kind_(kind), argument_(argument) {}

    Kind kind_;
    std::uint8_t argument_;
};

static_assert(sizeof(SyncControl) == 2);

}  // namespace tarnwick::sync
