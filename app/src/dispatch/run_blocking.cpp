/*
 * Hands a body to the executor's blocking pool and passes its result to the completion through a
 * shared optional.
 */
#include "dispatch/run_blocking.hpp"

#include <memory>
#include <optional>

namespace tarnwick::app {

void run_blocking(AppHandle& app, bool touch, std::function<CommandResult()> body,
                  std::function<void(CommandResult)> then)
{
    auto result = std::make_shared<std::optional<CommandResult>>();
    app.executor().run_blocking(
        [&app, touch, body = std::move(body), result] {
            if (touch)
                touch_activity(app.state());
            // The completion dereferences this optional unchecked, so it must be filled first.
            result->emplace(body());
        },
        [then = std::move(then), result] { then(std::move(**result)); });
}

}  // namespace tarnwick::app
