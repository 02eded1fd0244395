#pragma once
// What the protocol keeps per browser client while its connection lasts: the keys of its last
// key exchange and the pairing it proved, behind one mutex that each request holds from start
// to end, and the flag the connection raises when the client goes away.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "browser/envelope.hpp"

namespace tarnwick::browser {

// The pairing a client proved: the name it is paired under and the hash of the database it was
// proved for.
struct Association {
    std::string id;
    std::string hash;
};

// Set once by the connection when its client leaves during a request; read by the host's
// questions, which then give up.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct ConnectionState {
    std::optional<ConnectionKeys> keys;
    std::optional<Association> association;
    CancelFlag cancelled = std::make_shared<std::atomic<bool>>(false);
};

class BrowserConnection {
public:
    BrowserConnection() = default;
    explicit BrowserConnection(CancelFlag cancelled) { state_.cancelled = std::move(cancelled); }

    // The state for one request; the lock is held as long as the returned guard lives.
    struct Locked {
        std::unique_lock<std::mutex> lock;
        ConnectionState& state;
    };
    Locked lock() { return Locked{std::unique_lock(mutex_), state_}; }

    const CancelFlag& cancelled() const { return state_.cancelled; }

private:
    std::mutex mutex_;
    ConnectionState state_;
};

}  // namespace tarnwick::browser
