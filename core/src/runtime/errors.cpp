/*
 * Words join and broadcast errors as fixed sentences, except that a failed task gives its stored
 * text unchanged and a lagged receiver gets its missed count formatted in.
 */
#include <fmt/format.h>

#include "runtime/broadcast.hpp"
#include "runtime/join_handle.hpp"

namespace tarnwick::runtime {

std::string JoinError::message() const
{
    if (kind == Kind::Cancelled)
        return "the task was cancelled";
    return text;
}

std::string BroadcastError::message() const
{
    switch (kind) {
    case Kind::Empty:
        return "the channel is empty";
    case Kind::Lagged:
        return fmt::format("the receiver missed {} values", missed);
    case Kind::Closed:
        break;
    }
    return "the channel is closed";
}

}  // namespace tarnwick::runtime
