#pragma once
// The form for a WebDAV address, a user name and a password, used wherever a remote is set up.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "logic/vnode.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarnwick::ui {

struct RemoteInfo {
    std::string url, username;
    bool operator==(const RemoteInfo&) const = default;
};

// What the form hands over: trimmed texts; no password when the stored one is kept.
struct RemoteEntry {
    std::string url, username;
    std::optional<std::string> password;
    ~RemoteEntry();
};

struct RemoteFormProps {
    std::optional<RemoteInfo> draft;
    bool password_stored = false;
    bool busy = false;
    std::string submit_label;
    std::string cancel_label = "Cancel";
    std::function<void(const RemoteEntry&)> on_submit;
    std::function<void()> on_cancel;
};

class RemoteForm {
public:
    explicit RemoteForm(Host& host) : host_(host) {}
    ~RemoteForm();
    RemoteForm(const RemoteForm&) = delete;
    RemoteForm& operator=(const RemoteForm&) = delete;

    VNode render(const RemoteFormProps& props);

    static constexpr std::string_view url_id = "sync-url";
    static constexpr std::string_view user_id = "sync-user";
    static constexpr std::string_view password_id = "sync-password";

private:
    void submit(const RemoteFormProps& props);

    Host& host_;
    Lifetime life_;
    bool changing_ = false;
    std::optional<std::string> address_message_, form_message_;
    std::optional<std::optional<RemoteInfo>> seen_draft_;
};

} // namespace tarnwick::ui
