#pragma once
// The main window's root: the frame around the screens (header, banners, footer, About), the
// choice between the open screen and the vault browser, and the menu model.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "logic/menu.hpp"
#include "logic/records.hpp"
#include "screens/modal/menu_reporter.hpp"
#include "screens/modal/modal.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::ui {

class OpenScreen;
class Browser;
class PairingDialog;
class SyncPanel;
class CredentialImportModal;

// How often the owner has brought the window forward; a program's showing does not count.
struct Showings {
    std::uint64_t count = 0;
    void shown(std::string_view cause)
    {
        if (cause == "owner")
            ++count;
    }
};

class App final : public MenuReporter {
public:
    explicit App(Host& host);
    ~App() override;

    // Registers the listeners and asks the back end what to show; once, after construction.
    void mount();
    std::vector<VNode> render();

    MenuState menu_state() const override { return model_.state(); }
    void dialog_opened() override;
    void dialog_closed() override;
    void report_browser(std::optional<BrowserPiece> piece) override;

    bool may_unlock() const { return showings_.count > unlock_stamp_; }
    const MenuModel& model() const { return model_; }

private:
    enum class Screen { Loading, Locked, Open };

    void show_locked();
    void show_open(VaultStatus status);
    void reread_status();
    void lock();
    void check_handover();
    void on_menu_action(MenuAction action, const MenuState& state);
    void refresh_model();
    void set_sync_status(std::optional<SyncStatus> status);
    void open_sync_panel();
    void close_sync_panel();
    VNode header();
    VNode about_dialog();

    Host& host_;
    Lifetime life_;
    Screen screen_ = Screen::Loading;
    VaultStatus status_;
    std::optional<AppInfo> info_;
    bool open_create_ = false;
    bool import_pending_ = false;
    std::optional<SyncStatus> sync_status_;
    std::uint64_t tick_ = 0;
    Showings showings_;
    std::uint64_t unlock_stamp_ = 0;
    std::uint64_t sync_generation_ = 0;
    MenuModel model_;
    std::optional<MenuState> sent_state_;
    std::unique_ptr<Subscription> menu_actions_;
    std::unique_ptr<OpenScreen> open_screen_;
    std::unique_ptr<Browser> browser_;
    std::unique_ptr<Modal> about_;
    std::unique_ptr<PairingDialog> pairing_;
    std::unique_ptr<SyncPanel> sync_panel_;
    std::unique_ptr<CredentialImportModal> credential_import_;
    std::optional<std::optional<std::string>> notices_; // none while loading; then the text or a failure
};

} // namespace tarnwick::ui
