#pragma once
// An empty message: only its arrival counts (a file changed, the computer woke up).

namespace tarnwick::runtime {

struct Signal {
    friend bool operator==(Signal, Signal) = default;
};

}  // namespace tarnwick::runtime
