#pragma once
// Waiting on several events at once. `select` answers the first event found ready, checking from
// a randomly chosen one and wrapping around, anew each time it is woken, so no source starves
// another; `select_in_order` always checks from the first. The answer is a variant whose index is
// the position of the event that fired. A source given as an empty std::optional is never ready.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "runtime/event.hpp"
#include "runtime/task.hpp"
#include "runtime/timer.hpp"

namespace tarnwick::runtime {

// Uniform choices for select's starting point, from a small generator of its own (the choice
// only spreads the checks; nothing secret depends on it).
class FairChoice {
public:
    explicit FairChoice(std::uint64_t seed) : state_(seed) {}
    // Seeded from the system's random source.
    static FairChoice from_system();
    // A number in [0, n), n > 0.
    std::size_t pick(std::size_t n);

private:
    std::uint64_t next();
    std::uint64_t state_;
};

namespace detail {

// An event that may be absent: then it is never ready and links nothing.
template <class E>
class OptionalEvent {
public:
    explicit OptionalEvent(std::optional<E> event) : event_(std::move(event)) {}

    bool poll() { return event_ && event_->poll(); }
    bool enlist(WaitEntry& entry) { return !event_ || event_->enlist(entry); }
    void delist(WaitEntry& entry)
    {
        if (event_)
            event_->delist(entry);
    }
    EventResult<E> take() { return event_->take(); }

private:
    std::optional<E> event_;
};

template <class E>
E as_event(E event)
{
    return event;
}
template <class E>
OptionalEvent<E> as_event(std::optional<E> event)
{
    return OptionalEvent<E>(std::move(event));
}

template <class... E, std::size_t... I>
std::optional<std::variant<EventResult<E>...>> poll_at(std::tuple<E...>& events, std::size_t which,
                                                        std::index_sequence<I...>)
{
    std::optional<std::variant<EventResult<E>...>> fired;
    (((which == I && std::get<I>(events).poll()) ? (void)fired.emplace(std::in_place_index<I>, std::get<I>(events).take())
                                                 : void()),
     ...);
    return fired;
}

template <class Start, class... E>
Task<std::variant<EventResult<E>...>> select_from(Start start, E... sources)
{
    constexpr std::size_t count = sizeof...(E);
    std::tuple<E...> events(std::move(sources)...);
    for (;;) {
        const std::size_t first = start(count);
        for (std::size_t i = 0; i < count; ++i) {
            auto fired = poll_at(events, (first + i) % count, std::index_sequence_for<E...>{});
            if (fired)
                co_return std::move(*fired);
        }
        co_await std::apply([](auto&... each) { return Park<count>({parkable(each)...}); }, events);
    }
}

}  // namespace detail

template <class... E>
    requires(sizeof...(E) > 0)
auto select(FairChoice& fair, E... events)
{
    return detail::select_from([&fair](std::size_t count) { return fair.pick(count); },
                               detail::as_event(std::move(events))...);
}

template <class... E>
    requires(sizeof...(E) > 0)
auto select_in_order(E... events)
{
    return detail::select_from([](std::size_t) { return std::size_t{0}; }, detail::as_event(std::move(events))...);
}

// The event's result, or none when the deadline came first (an event ready at the deadline wins).
template <class E>
Task<std::optional<detail::EventResult<E>>> timeout_at(TimerSource& timers, Instant deadline, E event)
{
    auto fired = co_await select_in_order(std::move(event), sleep_until(timers, deadline));
    if (fired.index() == 0)
        co_return std::move(std::get<0>(fired));
    co_return std::nullopt;
}

}  // namespace tarnwick::runtime
