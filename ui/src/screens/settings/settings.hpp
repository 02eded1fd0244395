#pragma once
// The settings form and the preferences window that shows it (its own shell window, chosen by
// window kind). The settings load once when they open and follow the open database through
// set_open_path.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "logic/short_notice.hpp"
#include "screens/settings/settings_model.hpp"
#include "screens/modal/modal.hpp"
#include "screens/password/change_password_modal.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::ui {

struct SettingsProps {
    std::string quick_unlock_name;
    std::string os;
    std::optional<std::string> open_path;
    std::optional<std::string> made_databases_dir;
    std::function<void()> on_close;
    bool start_import = false;
};

class SettingsModal {
public:
    SettingsModal(Host& host, SettingsProps props);
    ~SettingsModal();

    // The loading requests (and the import asked for at the start); once, after construction.
    void open();
    void set_open_path(std::optional<std::string> path);
    // The attachment import's file dialog, as its button opens it.
    void start_import();
    void save();
    // The form's dialog, then the dialogs stacked over it.
    std::vector<VNode> render();

    const SettingsDraft& draft() const { return draft_; }
    bool saving() const { return saving_; }

    static constexpr std::string_view lock_id = "s-lock";
    static constexpr std::string_view clip_id = "s-clip";
    static constexpr std::string_view check_id = "s-check";
    static constexpr std::string_view backups_id = "s-backups";
    static constexpr std::string_view poll_id = "s-poll";

private:
    void refresh_unlock_state();
    void run_step(std::vector<SaveStep> steps, std::size_t index);
    void save_failed(std::string text);
    void copy(std::string text);
    bool key_file() const;
    void show_daemon_import();
    void show_attachment_import(Json preview);
    void close_import_dialogs(bool daemon, bool files);
    void open_password_change();
    VNode form();
    VNode check_days_field();
    VNode quick_unlock_field();
    void add_database_fields(VNode& form);
    void add_integration_fields(VNode& form);
    VNode advanced_section();
    VNode form_actions();
    VNode number_field(std::string_view id, std::string_view label, std::string_view key);
    VNode flag_field(std::string_view label, std::string_view key);
    VNode ssh_section();

    Host& host_;
    Lifetime life_;
    Modal modal_;
    SettingsProps props_;
    SettingsDraft draft_;
    std::vector<DatabaseEntry> databases_;
    std::optional<BrowserStatus> browser_status_;
    std::optional<UnlockState> unlock_state_;
    std::optional<ImportPlan> daemon_plan_;
    bool daemon_import_shown_ = false;
    std::optional<Json> attachment_preview_;
    // The daemon-import and attachment-import dialogs while shown; they belong to the import screens.
    struct ImportDialogs;
    std::unique_ptr<ImportDialogs> imports_;
    std::optional<SshStatus> ssh_status_;
    std::optional<MemoryLock> memory_lock_;
    ShortNotice notice_;
    std::optional<std::string> error_;
    bool saving_ = false;
    // What was typed into each number field, shown even when it is not a number.
    std::map<std::string, std::string, std::less<>> typed_;
    std::unique_ptr<ChangePasswordModal> password_change_;
};

class PreferencesWindow {
public:
    PreferencesWindow(Host& host, bool start_import);
    ~PreferencesWindow();
    // Listens to the window's events and asks what to show; once, after construction.
    void mount();
    // The window got the focus.
    void focused();
    std::vector<VNode> render();

    const std::optional<std::string>& open_path() const { return open_path_; }
    SettingsModal* settings() { return settings_.get(); }

private:
    void reread();

    Host& host_;
    Lifetime life_;
    std::optional<AppInfo> info_;
    std::optional<std::string> open_path_;
    bool start_import_;
    std::uint64_t rereads_ = 0;
    std::unique_ptr<SettingsModal> settings_;
};

} // namespace tarnwick::ui
