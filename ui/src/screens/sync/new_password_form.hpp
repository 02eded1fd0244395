#pragma once
// Takes over a master password changed on another device: the server's copy is opened with the
// typed password and the local changes are merged in by the back end.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "logic/vnode.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarnwick::ui {

struct NewPasswordProps {
    std::string path, name;
    std::function<void()> on_done;
};

class NewPasswordForm {
public:
    explicit NewPasswordForm(Host& host) : host_(host) {}
    ~NewPasswordForm();
    NewPasswordForm(const NewPasswordForm&) = delete;
    NewPasswordForm& operator=(const NewPasswordForm&) = delete;

    VNode render(const NewPasswordProps& props);
    bool busy() const { return busy_; }

    static constexpr std::string_view input_id = "pw-adopt";

private:
    void submit(const NewPasswordProps& props);

    Host& host_;
    Lifetime life_;
    bool busy_ = false;
    std::optional<std::string> error_;
};

} // namespace tarnwick::ui
