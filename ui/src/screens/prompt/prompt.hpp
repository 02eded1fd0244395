#pragma once
// The prompt window (its own shell window, one question, one answer) and the main window's
// browser-pairing dialog.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "screens/prompt/prompt_model.hpp"
#include "screens/modal/modal.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::ui {

class PromptWindow {
public:
    explicit PromptWindow(Host& host) : host_(host) {}
    ~PromptWindow();
    // Fetches the question registered for this window; once, after construction.
    void mount();
    std::vector<VNode> render();
    // Every keydown of the window, wherever the focus is.
    void key(Event& event);

    bool armed() const { return armed_; }
    bool answered() const { return answered_; }
    static constexpr std::string_view main_id = "prompt";
    static constexpr int arm_delay_ms = 1000;

private:
    void answer(bool allow);
    void tick();
    bool has_options() const;

    Host& host_;
    Lifetime life_;
    std::optional<PromptQuestion> question_;
    bool ready_ = false, armed_ = false, answered_ = false;
    std::optional<PasskeyChoice> choice_;
    std::uint64_t seconds_ = 0;
    std::uint64_t elapsed_ms_ = 0;
    std::optional<Host::TimerId> countdown_;
};

class PairingDialog {
public:
    PairingDialog(Host& host, MenuReporter* reporter) : host_(host), reporter_(reporter) {}
    void mount();
    VNode render();

    static constexpr std::string_view name_id = "pairing-name";

private:
    void respond(bool allow);
    void withdraw();

    Host& host_;
    MenuReporter* reporter_;
    Lifetime life_;
    std::optional<PairingPrompt> pairing_;
    std::string name_;
    std::unique_ptr<Modal> modal_;
};

} // namespace tarnwick::ui
