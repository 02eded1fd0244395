/*
 * Supplies the bridge's plain functions: error texts for failed calls, the list of commands whose
 * replies get wiped, small argument objects, and the withdrawal of a Subscription, whose state is
 * shared with its listener's callbacks.
 */
#include "logic/bridge.hpp"

namespace tarnwick::ui {

std::string describe(const Rejection& rejection)
{
    if (!rejection)
        return "unknown error";
    if (rejection->is_string())
        return rejection->as_string();
    return rejection->dump();
}

std::string decode_failure(std::string_view name, std::string_view message)
{
    return std::string(name) + ": " + std::string(message);
}

bool reply_is_secret(std::string_view command)
{
    // Names must match exactly; a command not listed here keeps its parsed reply unwiped.
    static constexpr std::string_view secret_replies[] = {"secret", "generate_password", "generate_passphrase", "totp"};
    for (auto name : secret_replies)
        if (name == command)
            return true;
    return false;
}

void on_event(Host& host, std::string_view event, std::function<void()> handler)
{
    host.listen(event, [handler = std::move(handler)](const Json&) { handler(); }, [](std::function<void()>) {});
}

Json id_args(std::string_view id)
{
    return Json::object({{"id", id}});
}

Json path_args(std::string_view path)
{
    return Json::object({{"path", path}});
}

void Subscription::cancel()
{
    if (state_->cancelled)
        return;
    // Set even when no unlisten function has arrived yet: the callback in listen_payload sees the
    // flag and runs the function as soon as it comes.
    state_->cancelled = true;
    if (state_->unlisten) {
        auto unlisten = std::move(state_->unlisten);
        state_->unlisten = nullptr;
        unlisten();
    }
}

} // namespace tarnwick::ui
