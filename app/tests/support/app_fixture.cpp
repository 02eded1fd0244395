/*
 * Builds an application around test doubles and sends requests through the real dispatcher. Both
 * call variants build a Request and hand it to send, which hooks in a reply closure, dispatches
 * and returns what the closure stored. The environment variable changed in the constructor is put
 * back in the destructor, so two fixtures must not overlap unless they end in reverse order.
 */
#include "support/app_fixture.hpp"

#include <cstdlib>

#include "commands/command_table.hpp"
#include "dispatch/dispatcher.hpp"

namespace tarnwick::app::testing {

namespace {

// Sets `prompt` to a borrowed pointer before ownership moves into the store. The member must be
// declared ahead of state_, or its nullptr initialiser would run later and overwrite it.
std::unique_ptr<UnlockStore> stand_in_store(StandInPrompt*& prompt)
{
    auto owned = std::make_unique<StandInPrompt>();
    prompt = owned.get();
    return std::make_unique<MemoryUnlockStore>(std::move(owned));
}

}  // namespace

AppFixture::AppFixture() : AppFixture(shell) {}

AppFixture::AppFixture(Shell& desktop)
    : app(desktop, executor),
      state_(std::make_shared<AppState>(AppStateInputs{
          .config_path = dir / "config" / "config.toml",
          .sync_dir = dir / "data" / "sync",
          .config = {},
          .clock = &clock,
          .unlock_store = stand_in_store(prompt),
      }))
{
    (void)app.states().manage(state_);
    auto timers = std::make_unique<ManualClearTimers>();
    clear_timers = timers.get();
    install_clipboard(app, std::move(timers));
    if (const char* home = std::getenv("XDG_CONFIG_HOME"))
        saved_config_home_ = home;
    ::setenv("XDG_CONFIG_HOME", user_config_home().c_str(), 1);
    app.services().program_path = [this]() -> kdbxmill::Result<std::filesystem::path, std::string> {
        return program();
    };
}

AppFixture::~AppFixture()
{
    if (saved_config_home_)
        ::setenv("XDG_CONFIG_HOME", saved_config_home_->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

// The closure shares ownership of the result, so a late reply would still write to live memory,
// but the copy returned here would show zero replies.
CallResult AppFixture::send(Request request)
{
    auto result = std::make_shared<CallResult>();
    request.reply = [result](Reply reply) {
        ++result->replies;
        result->ok = reply.ok;
        if (reply.ok)
            result->json = std::string(reply.json.view());
        else
            result->error = std::move(reply.error);
    };
    dispatch(app, command_table(), std::move(request));
    return *result;
}

CallResult AppFixture::call(std::string_view name, std::string_view json, std::optional<std::string> window)
{
    return send(json_request(std::string(name), json, nullptr, std::move(window)));
}

CallResult AppFixture::call_bytes(std::string_view name, std::string_view bytes)
{
    return send(Request{std::string(name), RequestBody{RequestBody::Kind::Bytes, kdbxmill::SecretBytes(bytes)},
                        std::string("main"), nullptr});
}

}  // namespace tarnwick::app::testing
