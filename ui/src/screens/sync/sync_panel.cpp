/*
 * Drives two dialogs: one shows and changes how a database is synchronised, the other downloads a
 * database from a remote. SyncPanel::open must run first, since the remote section shows only a
 * loading text until the configuration has arrived. After that the section switches between the
 * stored remote and a RemoteForm, while the sync status comes in through the props and changes go
 * back through on_status. Commands from the panel's buttons and form pass through run, which keeps
 * the busy flag and the error line in step with the replies. DownloadModal does the same by hand
 * for its single command.
 */
#include "screens/sync/sync_panel.hpp"

#include "logic/format.hpp"
#include "logic/sync_words.hpp"
#include "screens/sync/texts.hpp"

namespace tarnwick::ui {

namespace SPT = panel_text;
namespace DLT = download_text;

namespace {

constexpr int merge_log_limit = 20;

// False without a status, while a sync is running, and in a conflict, which has to be resolved
// first.
bool may_sync_now(const std::optional<SyncStatus>& s)
{
    return s && (s->state == "idle" || s->state == "paused" || s->state == "deferred" || s->state == "error");
}

VNode failure_line(std::string_view text)
{
    return h("p").role("alert").cls("error").text_child(text);
}

} // namespace

SyncPanel::SyncPanel(Host& host, MenuReporter* reporter) : host_(host), modal_(host, reporter), new_password_(host) {}

void SyncPanel::open(const std::string& path)
{
    call<Config>(host_, "config_get", Json::object(), life_.guard([this, path](Outcome<Config> r) {
        if (!r) {
            // With no remote and no form, the remote section then stays empty and the error line
            // tells why.
            error_ = r.error();
        } else if (const DatabaseEntry* d = r->entry(path); d && d->remote_url && d->username) {
            // remote_ is what is configured, draft_ what a form starts from. An entry with only
            // one of address and user name counts as not configured and opens the form.
            remote_ = draft_ = RemoteInfo{*d->remote_url, *d->username};
            editing_ = false;
        } else {
            remote_ = draft_ = std::nullopt;
            start_editing();
        }
        loaded_ = true;
        host_.request_render();
    }));
}

// Makes a new form each time, so that a stored password is locked again and the draft is filled in
// afresh. editing_ and form_ change together: remote_form uses form_ without a test whenever
// editing_ is set.
void SyncPanel::start_editing()
{
    editing_ = true;
    form_ = std::make_unique<RemoteForm>(host_);
}

void SyncPanel::fetch_log()
{
    call<std::vector<std::string>>(host_, "merge_log", Json::object({{"limit", merge_log_limit}}),
                                   life_.guard([this](Outcome<std::vector<std::string>> r) {
                                       // A failed fetch keeps the lines already shown and reports
                                       // nothing, as the log is only an extra.
                                       if (r) {
                                           log_ = std::move(*r);
                                           host_.request_render();
                                       }
                                   }));
}

// Sends one command and holds the buttons disabled until its reply. Callers have to name T,
// because it cannot be deduced from a lambda passed as a std::function. A success clears the old
// error before on_success runs; a failure skips on_success, so the panel's state stays as it was.
template <class T>
void SyncPanel::run(std::string_view command, Json args, std::function<void(T)> on_success)
{
    busy_ = true;
    call<T>(host_, command, args, life_.guard([this, on_success](Outcome<T> r) {
        busy_ = false;
        if (r) {
            error_.reset();
            on_success(std::move(*r));
        } else {
            error_ = r.error();
        }
        host_.request_render();
    }));
    // The arguments of sync_configure can hold a password, so they are wiped for every command
    // once call has been given them.
    args.wipe_texts();
    // Draws the busy state now; the reply asks for another drawing.
    host_.request_render();
}

VNode SyncPanel::remote_form(const SyncPanelProps& props)
{
    RemoteFormProps f;
    f.draft = draft_;
    // A configured remote implies a stored password, so the form starts with that field locked.
    f.password_stored = remote_.has_value();
    f.busy = busy_;
    f.submit_label = std::string(SPT::save_and_sync);
    f.on_submit = life_.guard([this, props](const RemoteEntry& e) {
        Json args = Json::object({{"path", props.path}, {"remote_url", e.url}, {"username", e.username}});
        // The member is left out, not sent empty, when the stored password is to be kept.
        if (e.password)
            args.set("password", *e.password);
        run<std::optional<SyncStatus>>(
            "sync_configure", std::move(args),
            [this, info = RemoteInfo{e.url, e.username}, props](std::optional<SyncStatus> status) {
                // Only a success gets here; after a failure the form stays open with the address
                // and user name as typed.
                remote_ = draft_ = info;
                editing_ = false;
                form_.reset();
                if (props.on_status)
                    props.on_status(status);
            });
    });
    f.on_cancel = life_.guard([this, close = props.on_close] {
        // Without a remote there is nothing to go back to, so cancelling closes the whole panel.
        if (!remote_) {
            if (close)
                close();
            return;
        }
        editing_ = false;
        // The form is destroyed from within its own cancel click, which works because that handler
        // uses nothing of the form.
        form_.reset();
        host_.request_render();
    });
    return form_->render(f);
}

VNode SyncPanel::remote_actions(const SyncPanelProps& props)
{
    const bool paused = props.status && props.status->state == "paused";
    VNode actions = h("div").cls("sync-actions");
    actions.add(button(SPT::sync_now)
                    .cls("primary")
                    .flag("disabled", busy_ || !may_sync_now(props.status))
                    .handle("click",
                            life_.guard([this](Event&) { run<Nothing>("sync_now", Json::object(), [](Nothing) {}); })));
    actions.add(button(paused ? SPT::resume : SPT::pause)
                    .flag("disabled", busy_ || !props.status)
                    .handle("click", life_.guard([this, paused](Event&) {
                        // Sends the opposite of the state that was drawn, matching the button's
                        // label: drawn as paused, it sends paused false.
                        run<Nothing>("sync_pause", Json::object({{"paused", !paused}}), [](Nothing) {});
                    })));
    actions.add(button(SPT::change).handle("click", life_.guard([this](Event&) {
        start_editing();
        host_.request_render();
    })));
    actions.add(
        button(SPT::stop).cls("danger").flag("disabled", busy_).handle("click", life_.guard([this, props](Event&) {
            run<Nothing>("sync_forget", Json::object({{"path", props.path}}), [this, props](Nothing) {
                // draft_ is kept, so the new form offers the old address and user name again. With
                // remote_ gone the password field is open and has to be filled in.
                remote_.reset();
                start_editing();
                if (props.on_status)
                    props.on_status(std::nullopt);
            });
        })));
    return actions;
}

VNode SyncPanel::remote_section(const SyncPanelProps& props)
{
    if (!loaded_)
        return h("p").cls("muted").text_child(SPT::loading);
    if (editing_)
        return remote_form(props);
    // Reached when the configuration could not be read.
    if (!remote_)
        return nothing();
    VNode section = h("div");
    section.add(h("dl")
                    .cls("fields")
                    .child(h("dt").text_child(SPT::url))
                    .child(h("dd").cls("value").text_child(remote_->url))
                    .child(h("dt").text_child(SPT::user))
                    .child(h("dd").cls("value").text_child(remote_->username)));
    section.add(remote_actions(props));
    return section;
}

VNode SyncPanel::status_line(const SyncPanelProps& props)
{
    if (!props.status)
        return h("p").cls("muted").text_child(SPT::no_sync);
    const SyncStatus& s = *props.status;
    if (s.state == "idle") {
        if (!s.synced_at)
            return h("p").text_child(SPT::not_synced);
        // No age for the time gives the wording for "earlier" instead.
        auto age = age_of(*s.synced_at);
        return h("p").text_child(fill(SPT::synced, {age ? std::string_view(*age) : SPT::earlier}));
    }
    if (s.state == "syncing")
        return h("p").text_child(SPT::syncing);
    if (s.state == "paused")
        return h("p").text_child(SPT::paused);
    if (s.state == "deferred")
        return h("p").text_child(SPT::deferred);
    if (s.state == "error")
        return failure_line(fill(SPT::error, {s.message}));
    // What is left after the states above is treated as a conflict. A changed master password
    // needs that password typed, so it is handled before the choice between two copies is offered.
    if (s.rekeyed) {
        NewPasswordProps np;
        np.path = props.path;
        np.name = file_stem(props.path);
        // adopt_new_password replies with no data, so the new status is fetched separately. If
        // that fails, the status shown stays. The inner callback uses only on_status, not the
        // panel.
        np.on_done = life_.guard([this, on_status = props.on_status] {
            call<std::optional<SyncStatus>>(host_, "sync_status", Json::object(),
                                            life_.guard([on_status](Outcome<std::optional<SyncStatus>> r) {
                                                if (r && on_status)
                                                    on_status(*r);
                                            }));
        });
        // The form is a member, so its busy flag and error last from one drawing to the next.
        return new_password_.render(np);
    }
    auto choose = [this](std::string_view choice) {
        // The choice is copied into a string because the handler runs long after the view was
        // passed in.
        return life_.guard([this, c = std::string(choice)](Event&) {
            run<Nothing>("sync_resolve", Json::object({{"choice", c}}), [](Nothing) {});
        });
    };
    return h("div")
        .cls("conflict")
        .child(h("p").cls("error").text_child(SPT::conflict))
        .child(h("p").text_child(SPT::kept_at).child(h("code").text_child(s.sidecar_path)).child(text(".")))
        .child(h("p").cls("muted").text_child(SPT::conflict_hint))
        .child(h("div")
                   .cls("actions")
                   .child(button(SPT::keep_mine).flag("disabled", busy_).handle("click", choose("mine")))
                   .child(button(SPT::take_theirs).cls("danger").flag("disabled", busy_).handle("click", choose("theirs"))));
}

VNode SyncPanel::render(const SyncPanelProps& props)
{
    // The outer optional is none before the first drawing, so the log is fetched then even without
    // a status, and later only when the status differs. Storing the status first matters: the
    // fetch asks for a redraw, which would otherwise fetch again without end.
    if (!seen_status_ || *seen_status_ != props.status) {
        seen_status_ = props.status;
        fetch_log();
    }
    std::vector<VNode> body;
    body.push_back(h("h3").text_child(SPT::remote));
    body.push_back(remote_section(props));
    body.push_back(h("h3").text_child(SPT::status));
    body.push_back(status_line(props));
    if (error_)
        body.push_back(failure_line(*error_));
    if (!log_.empty()) {
        std::string joined;
        for (const auto& line : log_) {
            // Puts line breaks between entries only: "a" and "b" become "a", a break, "b".
            if (!joined.empty())
                joined += '\n';
            joined += line;
        }
        body.push_back(h("h3").text_child(SPT::merge_log));
        body.push_back(h("pre").cls("log").text_child(joined));
    }
    // While editing, the form's own cancel button takes this place.
    if (!editing_)
        body.push_back(h("div").cls("actions").child(button(SPT::close).handle("click", [close = props.on_close](Event&) {
            if (close)
                close();
        })));
    return modal_.render(ModalProps{std::string(SPT::title), props.on_close, nullptr, false, false}, std::move(body));
}

void DownloadModal::submit(const DownloadProps& props, const RemoteEntry& entry)
{
    // The form checks only its own fields, so the missing target file is caught here, before
    // anything is sent.
    if (!path_) {
        error_ = std::string(DLT::no_path);
        return host_.request_render();
    }
    busy_ = true;
    // The form below never claims a stored password, so an entry from it has one; the empty
    // fallback only satisfies the type.
    Json args = Json::object({{"path", *path_},
                              {"remote_url", entry.url},
                              {"username", entry.username},
                              {"password", entry.password.value_or("")}});
    call<std::string>(host_, "sync_download", args, life_.guard([this, done = props.on_downloaded](Outcome<std::string> r) {
        busy_ = false;
        if (!r)
            error_ = r.error();
        host_.request_render();
        // Called last, with no member used after it, so done may close the dialog.
        if (r && done)
            done(*r);
    }));
    args.wipe_texts();
    host_.request_render();
}

VNode DownloadModal::render(const DownloadProps& props)
{
    std::vector<VNode> body;
    body.push_back(h("p").cls("muted").text_child(DLT::intro));
    if (!props.mac) {
        const std::string shown = path_.value_or(std::string(DLT::nowhere));
        body.push_back(h("div")
                           .cls("field")
                           .child(h("span").text_child(DLT::save_to))
                           .child(h("div")
                                      .cls("row")
                                      .child(h("span").cls("path").title(shown).text_child(shown))
                                      .child(button(DLT::choose).handle("click", life_.guard([this](Event&) {
                                          call<std::optional<std::string>>(
                                              host_, "pick_new_database_file", Json::object(),
                                              life_.guard([this](Outcome<std::optional<std::string>> r) {
                                                  // Three outcomes: a failure shows its error, a
                                                  // dismissed picker gives none and keeps the earlier
                                                  // path, and a chosen file replaces the path and
                                                  // clears the error.
                                                  if (!r)
                                                      error_ = r.error();
                                                  else if (*r) {
                                                      path_ = **r;
                                                      error_.reset();
                                                  }
                                                  host_.request_render();
                                              }));
                                      })))));
    }
    if (error_)
        body.push_back(failure_line(*error_));
    // With no draft and password_stored left false, the form starts empty and insists on a typed
    // password.
    RemoteFormProps f;
    f.busy = busy_;
    f.submit_label = std::string(DLT::download);
    f.on_submit = life_.guard([this, props](const RemoteEntry& e) { submit(props, e); });
    f.on_cancel = props.on_close;
    body.push_back(form_.render(f));
    return modal_.render(ModalProps{std::string(DLT::title), props.on_close, nullptr, false, false}, std::move(body));
}

} // namespace tarnwick::ui
