#pragma once
// What the main window shows while no database is open: the remembered databases, the password
// and key-file form, and quick unlock's offer and question.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "logic/records.hpp"
#include "screens/import/daemon_import.hpp"
#include "screens/modal/modal.hpp"
#include "screens/password/create_modal.hpp"
#include "screens/sync/sync_panel.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::ui {

struct OpenProps {
    std::string quick_unlock_name;
    bool may_unlock = false;
    bool open_create = false;
    std::function<void(VaultStatus)> on_opened;
    std::function<void()> on_create_opened;
};

// Late answers are harmless: a request that replaces the recents list applies its answer only
// while it is the newest.
struct Fresh {
    std::uint64_t counter = 0;
    std::uint64_t next() { return ++counter; }
    bool is_newest(std::uint64_t n) const { return n == counter; }
};

// One quick-unlock attempt may be made while armed.
struct Armed {
    bool armed = false;
    bool take()
    {
        bool was = armed;
        armed = false;
        return was;
    }
    void reset() { armed = true; }
};

std::string key_file_label(const std::optional<std::string>& key_file);
std::string password_error(std::string_view text);
std::optional<std::string> key_offer(std::string_view name, const std::optional<UnlockState>& state,
                                     const std::optional<UnlockOutcome>& outcome);
std::optional<std::string> unlock_line(std::string_view name, const std::optional<UnlockOutcome>& outcome);
bool attempt_now(const std::optional<UnlockState>& state, bool quick_running, Armed& armed);

class OpenScreen {
public:
    OpenScreen(Host& host, MenuReporter* reporter);
    ~OpenScreen();

    // The start sequence; once, when the screen comes up.
    void start();
    VNode render(const OpenProps& props);

private:
    void run_effects();
    void choose(std::string path, std::optional<std::string> key_file);
    void refresh_unlock_state();
    void submit();
    void opened(const Opened& opened);
    void hand_on(const VaultStatus& status);
    void answer_question(bool on);
    void forget(const std::string& path);
    void downloaded(std::string path);
    void imported(std::vector<std::string> paths);
    void quick_attempt();
    void add_unlock_lines(VNode& section);
    VNode password_field();
    VNode key_file_field();
    VNode question_dialog();
    VNode unlock_section();
    VNode add_database_section();
    VNode daemon_offer();
    VNode create_dialog();
    VNode download_dialog();
    VNode import_dialog();
    VNode recents_section();

    Host& host_;
    MenuReporter* reporter_;
    Lifetime life_;
    OpenProps props_;

    std::vector<DatabaseEntry> recents_;
    std::optional<std::string> chosen_;
    std::optional<std::string> key_file_;
    std::optional<std::string> error_;
    bool opening_ = false;
    bool show_password_ = false;
    bool download_open_ = false;
    bool create_open_ = false;
    std::optional<ImportPlan> daemon_plan_;
    bool recents_answered_ = false; // the start's recents have come (or failed)
    bool import_open_ = false;
    std::optional<UnlockState> unlock_state_;
    std::uint64_t unlock_state_version_ = 0;
    std::optional<UnlockOutcome> outcome_;
    bool quick_running_ = false;
    std::uint32_t attempts_ = 0;
    Armed armed_;
    Fresh fresh_;
    std::optional<std::string> offer_path_;
    std::optional<VaultStatus> opened_status_;
    std::uint64_t check_days_ = 14;
    std::unique_ptr<Modal> question_;
    std::unique_ptr<CreateModal> create_;
    std::unique_ptr<DownloadModal> download_;
    std::unique_ptr<ImportModal> import_;

    // What the effects last ran for.
    bool started_ = false;
    std::optional<std::string> seen_chosen_;
    bool seen_may_unlock_ = false;
    std::uint64_t seen_state_version_ = ~0ull;
    std::uint32_t seen_attempts_ = ~0u;
    bool seen_attempt_may_unlock_ = false;
};

} // namespace tarnwick::ui
