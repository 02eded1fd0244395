#pragma once
// The open database's sync: its remote, its status and the actions on it, and the download of a
// database from a WebDAV server into a new local file.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "logic/records.hpp"
#include "logic/vnode.hpp"
#include "screens/modal/modal.hpp"
#include "screens/sync/new_password_form.hpp"
#include "screens/sync/remote_form.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::ui {

struct SyncPanelProps {
    std::string path;
    std::optional<SyncStatus> status;
    std::function<void(std::optional<SyncStatus>)> on_status;
    std::function<void()> on_close;
};

// Listens to nothing itself: the owner keeps the status current and passes it in.
class SyncPanel {
public:
    SyncPanel(Host& host, MenuReporter* reporter);
    // Reads the saved remote and the merge log; once, before the first render.
    void open(const std::string& path);
    VNode render(const SyncPanelProps& props);

    bool editing() const { return editing_; }
    bool busy() const { return busy_; }

private:
    // busy while the command runs; the error line changes only when it ends.
    template <class T>
    void run(std::string_view command, Json args, std::function<void(T)> on_success);
    void fetch_log();
    void start_editing();
    VNode remote_form(const SyncPanelProps& props);
    VNode remote_actions(const SyncPanelProps& props);
    VNode remote_section(const SyncPanelProps& props);
    VNode status_line(const SyncPanelProps& props);

    Host& host_;
    Lifetime life_;
    Modal modal_;
    std::optional<RemoteInfo> remote_, draft_;
    bool loaded_ = false, editing_ = false, busy_ = false;
    std::optional<std::string> error_;
    std::vector<std::string> log_;
    std::optional<std::optional<SyncStatus>> seen_status_;
    std::unique_ptr<RemoteForm> form_;
    NewPasswordForm new_password_;
};

struct DownloadProps {
    std::function<void()> on_close;
    std::function<void(std::string)> on_downloaded;
    bool mac = false;
};

class DownloadModal {
public:
    DownloadModal(Host& host, MenuReporter* reporter) : host_(host), modal_(host, reporter), form_(host) {}
    VNode render(const DownloadProps& props);

private:
    void submit(const DownloadProps& props, const RemoteEntry& entry);

    Host& host_;
    Lifetime life_;
    Modal modal_;
    std::optional<std::string> path_, error_;
    bool busy_ = false;
    RemoteForm form_;
};

} // namespace tarnwick::ui
