/*
 * A single created_ field decides what render() draws: while it is empty, the form that submit()
 * handles, and once it is filled, the sync step that ends in finish(). The master password has no
 * member of its own; it stays in the host's input fields and is read by id when a request needs
 * it.
 */
#pragma once
// The new-database modal: name, master password with its strength, an optional key file, and
// then the step that sets up sync for the new database.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "logic/records.hpp"
#include "screens/modal/modal.hpp"
#include "screens/password/passphrase_generator.hpp"
#include "screens/password/strength_check.hpp"
#include "screens/sync/remote_form.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::ui {

class CreateModal {
public:
    CreateModal(Host& host, MenuReporter* reporter, std::function<void()> on_close,
                std::function<void(Opened)> on_created);
    ~CreateModal();
    VNode render();

    static constexpr std::string_view name_id = "new-name";
    static constexpr std::string_view password_id = "new-password";
    static constexpr std::string_view again_id = "new-again";

private:
    enum class SyncStep { Form, SetUp, Skipped };
    void submit();
    void finish();
    void configure(const RemoteEntry& entry);
    void clear_fields();
    VNode first_step();
    VNode name_field();
    VNode password_field();
    VNode phrase_generator();
    std::vector<VNode> options();
    VNode second_step();

    Host& host_;
    // Must stay above strength_check_: that member's constructor argument already calls
    // life_.guard, and members are initialised in declaration order.
    Lifetime life_;
    Modal modal_;
    std::function<void()> on_close_;
    std::function<void(Opened)> on_created_;
    std::string name_;
    std::optional<Strength> strength_;
    bool show_ = false, use_key_file_ = false, understood_ = false, weak_ok_ = false, busy_ = false;
    std::optional<std::string> error_;
    // Empty until the back end returns the new database; the bool keeps the key-file choice as it
    // stood then.
    std::optional<std::pair<Opened, bool>> created_;
    SyncStep sync_step_ = SyncStep::Form;
    StrengthCheck strength_check_;
    PassphraseGenerator generator_;
    RemoteForm remote_form_;
};

}  // namespace tarnwick::ui
