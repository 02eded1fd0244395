#pragma once
// The third pane of the vault browser: one entry's fields, with secrets fetched one at a time
// when asked for, its one-time code, SSH key, attachments, times and earlier versions.
#include "logic/bridge.hpp"
#include "logic/lifetime.hpp"
#include "logic/short_notice.hpp"
#include "logic/records.hpp"
#include "screens/browser/browser.hpp"
#include "screens/modal/modal.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick::ui {

struct DetailProps {
    std::string id;
    std::uint32_t generation = 0;
    std::function<void()> on_back;
    std::function<void(EntryAction)> on_action;
    // Edit passes the view the pane shows.
    std::function<void(const EntryView&)> on_edit;
    std::function<void()> on_changed;
};

// Secret values fetched for one entry; a late reply for another entry is dropped. Values are
// wiped when forgotten.
class Revealed {
public:
    ~Revealed() { clear(); }
    void reset(std::string entry_id);
    void insert(std::string_view entry_id, const std::string& field, std::string value);
    const std::string* get(const std::string& field) const;
    void remove(const std::string& field);
    void clear();

private:
    std::string id_;
    std::map<std::string, std::string> values_;
};

// The label of a field row.
std::string field_label(std::string_view name, bool ssh_entry);
// Whether an SSH-key entry hides the field: the password unless the key is encrypted, an empty
// user name.
bool hidden_for_key(const FieldView& field, bool encrypted_key);

// The one-time code with its countdown, run in the page and fetched again when it runs out.
class Totp {
public:
    Totp(Host& host, std::string id, std::function<void(std::string)> on_notice);
    ~Totp();
    void set_id(const std::string& id);
    VNode render();

private:
    void step();

    Host& host_;
    Lifetime life_;
    std::string id_;
    std::function<void(std::string)> on_notice_;
    std::optional<OtpView> code_;
    std::optional<std::string> error_;
    bool shown_ = false;
    bool fetching_ = false;
    Host::TimerId timer_;
};

class History {
public:
    History(Host& host, MenuReporter* reporter, std::string id);
    VNode render(std::function<void()> on_close);

private:
    Host& host_;
    Lifetime life_;
    Modal modal_;
    std::optional<Outcome<std::vector<EntryView>>> versions_;
};

class EntryDetail {
public:
    EntryDetail(Host& host, MenuReporter* reporter);
    ~EntryDetail();
    VNode render(const DetailProps& props);

private:
    void load();
    void say(std::string text);
    void fail(std::string text);
    VNode field_row(const FieldView& f, bool ssh_entry);
    VNode attachment_row(const AttachmentView& a);
    VNode head();
    VNode fields_list(bool ssh_entry, bool encrypted_key);
    void add_other_urls(VNode& fields);
    void add_ssh_key(VNode& article);
    void add_attachments(VNode& article);
    VNode times_list();
    VNode body();

    Host& host_;
    MenuReporter* reporter_;
    Lifetime life_;
    DetailProps props_;
    bool loaded_once_ = false;
    std::optional<EntryView> entry_;
    std::optional<std::string> error_;
    ShortNotice notice_;
    std::optional<SshKeyRow> ssh_key_;
    std::optional<std::pair<std::string, std::string>> renaming_;
    Revealed revealed_;
    std::uint64_t load_request_ = 0;
    std::unique_ptr<Totp> totp_;
    std::unique_ptr<History> history_;
};

} // namespace tarnwick::ui
