#pragma once
// The passphrase generator the master-password dialogs embed: its recipe, and the button that asks
// the back end for a phrase and hands it on without keeping it.
#include "logic/host.hpp"
#include "logic/lifetime.hpp"
#include "logic/vnode.hpp"
#include "screens/password/password_rules.hpp"

#include <functional>
#include <string>

namespace tarnwick::ui {

class PassphraseGenerator {
public:
    explicit PassphraseGenerator(Host& host) : host_(host) {}
    VNode render(std::function<void(std::string)> on_phrase, std::function<void(std::string)> on_error);
    const PassphraseRecipe& recipe() const { return spec_; }

private:
    VNode options();

    Host& host_;
    Lifetime life_;
    PassphraseRecipe spec_;
};

}  // namespace tarnwick::ui
