#pragma once
// What the channels answer when the other side is gone, full or empty.

#include <string_view>

namespace tarnwick::runtime {

// The other side of a channel is gone.
struct ChannelClosed {
    std::string_view message() const { return "the channel is closed"; }
};

// A send that found the channel closed; the value comes back.
template <class T>
struct SendError {
    T value;
    std::string_view message() const { return "the channel is closed"; }
};

template <class T>
struct TrySendError {
    enum class Kind { Full, Closed };
    Kind kind;
    T value;
    std::string_view message() const { return kind == Kind::Full ? "the channel is full" : "the channel is closed"; }
};

enum class TryRecvError { Empty, Closed };

}  // namespace tarnwick::runtime
