#pragma once
// The one road to the back end: named commands with one argument object, answered with a reply
// record or one error text, and named events with a payload.
#include "logic/decode.hpp"
#include "logic/host.hpp"
#include "logic/outcome.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::ui {

// The error text of a rejection: a text as it is, else its JSON text, else "unknown error".
std::string describe(const Rejection& rejection);

// "{}: {}" with the command (or event) name and the decoder's message.
std::string decode_failure(std::string_view name, std::string_view message);

// Whether the command's reply is a secret (a field's value, a generated password or phrase, a
// one-time code): its parsed copy is wiped as soon as the reply record has been read from it.
bool reply_is_secret(std::string_view command);

template <class T>
void call(Host& host, std::string_view command, Json args, std::function<void(Outcome<T>)> done)
{
    host.invoke(command, args, [name = std::string(command), done = std::move(done)](Settled settled) {
        if (!settled.ok)
            return done(Failure{describe(settled.rejection)});
        DecodeError err;
        T value{};
        decode_value(settled.value, value, "", err);
        if (reply_is_secret(name))
            settled.value.wipe_texts();
        if (err.failed())
            return done(Failure{decode_failure(name, err.message())});
        done(std::move(value));
    });
    // This copy of the arguments may carry a secret too.
    args.wipe_texts();
}

// A call whose reply record reads itself from the reply's JSON text (T::read), in one pass and
// without a tree of values: for the long replies. When `wanted` is given and says no by the time
// the reply comes (a newer call has overtaken it), the reply is dropped unread and `done` never
// runs: a list of ten thousand rows is not read only to be thrown away.
template <class T>
void call_text(Host& host, std::string_view command, Json args, std::function<void(Outcome<T>)> done,
               std::function<bool()> wanted = nullptr)
{
    host.invoke_text(command, args,
                     [name = std::string(command), done = std::move(done),
                      wanted = std::move(wanted)](const SettledText& settled) {
        if (wanted && !wanted())
            return;
        if (!settled.ok)
            return done(Failure{describe(settled.rejection)});
        Outcome<T> value = T::read(settled.text);
        if (!value)
            return done(Failure{decode_failure(name, value.error())});
        done(std::move(value));
    });
    args.wipe_texts();
}

// A listener for the page's whole life whose payload is decoded; a payload that does not decode
// goes to the console as "{}: {}" and the event has no effect.
template <class T>
void on_payload(Host& host, std::string_view event, std::function<void(T)> handler)
{
    host.listen(
        event,
        [&host, name = std::string(event), handler = std::move(handler)](const Json& payload) {
            DecodeError err;
            T value{};
            decode_value(payload, value, "", err);
            if (err.failed())
                return host.console_error(decode_failure(name, err.message()));
            handler(std::move(value));
        },
        [](std::function<void()>) {});
}

void on_event(Host& host, std::string_view event, std::function<void()> handler);

// The argument objects several commands share: {"id": …} and {"path": …}.
Json id_args(std::string_view id);
Json path_args(std::string_view path);

// A listener that its owner withdraws when it goes away, even before the shell has confirmed it.
class Subscription {
public:
    Subscription() = default;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    template <class T>
    static std::unique_ptr<Subscription> listen_payload(Host& host, std::string_view event,
                                                        std::function<void(T)> handler)
    {
        auto sub = std::make_unique<Subscription>();
        auto state = sub->state_;
        host.listen(
            event,
            [&host, state, name = std::string(event), handler = std::move(handler)](const Json& payload) {
                if (state->cancelled)
                    return;
                DecodeError err;
                T value{};
                decode_value(payload, value, "", err);
                if (err.failed())
                    return host.console_error(decode_failure(name, err.message()));
                handler(std::move(value));
            },
            [state](std::function<void()> unlisten) {
                if (state->cancelled)
                    return unlisten();
                state->unlisten = std::move(unlisten);
            });
        return sub;
    }

    void cancel();

private:
    struct State {
        bool cancelled = false;
        std::function<void()> unlisten;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace tarnwick::ui
