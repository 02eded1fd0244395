#pragma once
// The master-password change: the current password, the new one twice with its strength, and
// after the change a sync of the database when it has a remote.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "screens/modal/modal.hpp"
#include "screens/password/passphrase_generator.hpp"
#include "screens/password/strength_check.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarnwick::ui {

struct ChangePasswordProps {
    std::string path;
    bool key_file = false;
    std::function<void()> on_close;
};

class ChangePasswordModal {
public:
    ChangePasswordModal(Host& host, MenuReporter* reporter, ChangePasswordProps props);
    ~ChangePasswordModal();
    VNode render();

    static constexpr std::string_view old_id = "pw-old";
    static constexpr std::string_view new_id = "pw-new";
    static constexpr std::string_view again_id = "pw-again";

private:
    void submit();
    void close();
    void clear_fields();
    VNode done_view();
    VNode new_password_field();

    Host& host_;
    Lifetime life_;
    Modal modal_;
    ChangePasswordProps props_;
    bool show_ = false, busy_ = false, done_ = false;
    std::optional<Strength> strength_;
    std::optional<std::string> error_, sync_line_;
    StrengthCheck strength_check_;
    PassphraseGenerator generator_;
};

}  // namespace tarnwick::ui
