/*
 * Pairs a debounced strength estimator and a passphrase generator with the two modals that use
 * them. CreateModal and ChangePasswordModal each own one of both as members, so neither modal
 * shares an estimate or a recipe with the other. Results travel back through the std::function
 * callbacks given at construction or to render(). The Host is held by reference throughout and
 * must outlive these objects.
 */
#pragma once
// Master passwords in the page: the strength bar and its debounced check, the passphrase
// generator, the new-database modal and the password change.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "logic/password.hpp"
#include "screens/modal/modal.hpp"
#include "screens/sync/remote_form.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick::ui {

// The strength bar for the last estimate, followed by its line when there is one.
std::vector<VNode> meter(const std::optional<Strength>& strength);

// Estimates the password in one input 300 ms after the last request; an answer for older text
// than the newest request is dropped.
class StrengthCheck {
public:
    // `on_result` gets no value when the input is empty, and is not called at all when the
    // estimate fails or is out of date.
    StrengthCheck(Host& host, std::string input_id, std::function<void(std::optional<Strength>)> on_result);
    ~StrengthCheck();
    // A copy would hold the same timer id, and both destructors would clear it.
    StrengthCheck(const StrengthCheck&) = delete;
    StrengthCheck& operator=(const StrengthCheck&) = delete;

    // Replaces a request that is still waiting, so a run of keystrokes ends in one estimate.
    // `name` is sent along with the password.
    void schedule(std::string name);

    static constexpr int delay_ms = 300;

private:
    // Reads the input itself when the delay is over, so no password is kept while the timer runs.
    void run(std::uint64_t generation, const std::string& name);

    Host& host_;
    Lifetime life_;
    std::string input_id_;
    std::function<void(std::optional<Strength>)> on_result_;
    // Holds a value only while a delay is running; it is emptied when the timer fires.
    std::optional<Host::TimerId> timer_;
    // Raised by each schedule(); an answer carrying a lower number is stale.
    std::uint64_t generation_ = 0;
};

class PassphraseGenerator {
public:
    explicit PassphraseGenerator(Host& host) : host_(host) {}
    VNode render(std::function<void(std::string)> on_phrase, std::function<void(std::string)> on_error);
    const PassphraseSpec& spec() const { return spec_; }

private:
    Host& host_;
    Lifetime life_;
    PassphraseSpec spec_;
};

class CreateModal {
public:
    CreateModal(Host& host, MenuReporter* reporter, std::function<void()> on_close,
                std::function<void(Opened)> on_created);
    ~CreateModal();
    VNode render();

    // The typed name has a field, name_, but the two passwords have only their input ids here and
    // no member that stores them.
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
    VNode second_step();

    Host& host_;
    Lifetime life_;
    Modal modal_;
    std::function<void()> on_close_;
    std::function<void(Opened)> on_created_;
    std::string name_;
    std::optional<Strength> strength_;
    bool show_ = false, use_key_file_ = false, understood_ = false, weak_ok_ = false, busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::pair<Opened, bool>> created_;
    SyncStep sync_step_ = SyncStep::Form;
    // Declared after the plain fields, so it is destroyed before them and clears a waiting timer
    // while they still exist.
    StrengthCheck strength_check_;
    PassphraseGenerator generator_;
    RemoteForm remote_form_;
};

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

    // As in CreateModal, the typed passwords are known here by input id and have no member of
    // their own.
    static constexpr std::string_view old_id = "pw-old";
    static constexpr std::string_view new_id = "pw-new";
    static constexpr std::string_view again_id = "pw-again";

private:
    void submit();
    void close();
    void clear_fields();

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

} // namespace tarnwick::ui
