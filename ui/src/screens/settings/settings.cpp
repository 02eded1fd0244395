/*
 * Builds the settings form from the answers to host calls and writes the changes back as a chain
 * of commands. Opening sends several independent requests; their answers fill the draft and the
 * status members in whatever order they arrive, and the form appears once the configuration is
 * there. Edits go into draft_, and saving rereads the configuration, merges it and runs the save
 * steps one at a time. The password and import dialogs are separate objects, rendered after the
 * form so that they stack over it. The preferences window owns the settings, creates them when the
 * application info arrives and passes on changes of the open database.
 */
#include "screens/settings/settings.hpp"

#include "logic/format.hpp"
#include "screens/settings/texts.hpp"

#include "screens/file_import/file_import.hpp"
#include "screens/import/daemon_import.hpp"

namespace tarnwick::ui {

namespace SET = settings_text;

// The names carry the module's name: the screens are also compiled as one unit.
namespace {

// The box shows the value passed in, so the callback has to store the new state and ask for a
// render; otherwise the next render puts the old state back.
VNode settings_check(std::string_view label, bool on, bool disabled, std::function<void(bool)> set)
{
    return h("label").cls("check").child(
        h("input").attr("type", "checkbox").checked(on).flag("disabled", disabled).handle("change", [set = std::move(set)](Event& e) {
            set(e.checked());
        })).text_child(label);
}

VNode settings_muted(std::string_view text)
{
    return h("p").cls("muted").text_child(text);
}

VNode settings_field()
{
    return h("div").cls("field");
}

} // namespace

// --- the settings ---

struct SettingsModal::ImportDialogs {
    std::unique_ptr<ImportModal> daemon;
    std::unique_ptr<FileImportModal> files;
};

// Sends nothing yet; open() does that. The import holder is allocated here, so later code can test
// its two dialog pointers without first testing imports_.
SettingsModal::SettingsModal(Host& host, SettingsProps props)
    : host_(host), modal_(host, nullptr), props_(std::move(props)), imports_(std::make_unique<ImportDialogs>()), notice_(host)
{
}

// Defined here because the header only declares ImportDialogs, and destroying the unique_ptr needs
// the complete type.
SettingsModal::~SettingsModal() = default;

// No request waits for another, so a failure affects just its own part of the form. If the
// configuration fails, draft_.edited stays empty and render() shows the error in place of the
// form.
void SettingsModal::open()
{
    call<Config>(host_, "config_get", Json::object(), life_.guard([this](Outcome<Config> r) {
        if (!r) {
            error_ = r.error();
        } else {
            // Both copies start out equal, so a later difference between them is an edit made in
            // the form.
            draft_.edited = draft_.saved = r->settings;
            databases_ = std::move(r->databases);
        }
        host_.request_render();
    }));
    // Until this succeeds draft_.autostart has no value, which keeps its checkbox disabled; an
    // unknown state can't be switched.
    call<bool>(host_, "autostart_get", Json::object(), life_.guard([this](Outcome<bool> r) {
        if (!r)
            error_ = r.error();
        else
            draft_.autostart = draft_.autostart_loaded = *r;
        host_.request_render();
    }));
    call<BrowserStatus>(host_, "browser_status", Json::object(), life_.guard([this](Outcome<BrowserStatus> r) {
        if (!r) {
            error_ = r.error();
        } else {
            // browser_status_ is what enables the checkbox, while the two draft values hold the
            // edited and the loaded state.
            draft_.browser = draft_.browser_loaded = r->enabled;
            browser_status_ = *r;
        }
        host_.request_render();
    }));
    call<std::optional<ImportPlan>>(host_, "import_daemon_plan", Json::object(),
                                    life_.guard([this](Outcome<std::optional<ImportPlan>> r) {
                                        // A failure is not reported: without a plan the form
                                        // simply leaves out the daemon import button.
                                        if (r)
                                            daemon_plan_ = *r;
                                        host_.request_render();
                                    }));
    call<MemoryLock>(host_, "memory_lock_status", Json::object(), life_.guard([this](Outcome<MemoryLock> r) {
        // On failure the status stays empty, and the advanced section then shows no memory
        // warning.
        memory_lock_ = r ? std::optional<MemoryLock>(*r) : std::nullopt;
        host_.request_render();
    }));
    call<SshStatus>(host_, "ssh_status", Json::object(), life_.guard([this](Outcome<SshStatus> r) {
        // Without a status the SSH details are left out, though the agent's checkbox is still
        // shown.
        ssh_status_ = r ? std::optional<SshStatus>(*r) : std::nullopt;
        host_.request_render();
    }));
    if (props_.start_import)
        start_import();
    refresh_unlock_state();
}

// Follows the open database while the settings stay on screen. Edits to the general settings are
// kept; what belongs to the former database is dropped and asked for again.
void SettingsModal::set_open_path(std::optional<std::string> path)
{
    // The preferences window passes the path again after each successful reading, so the same path
    // arrives often. Without this return, merely focusing the window would close a password change
    // in progress.
    if (path == props_.open_path)
        return;
    props_.open_path = std::move(path);
    // A password change belongs to the database that was open: it goes with it, its fields
    // emptied as it closes.
    if (password_change_) {
        password_change_.reset();
        host_.focus(modal_.element_id());
    }
    // An empty state hides the quick unlock row until the answer for the new path arrives.
    unlock_state_.reset();
    refresh_unlock_state();
    host_.request_render();
}

// Does nothing without an open database, so callers need not check. The path is copied into the
// callback because props_.open_path can change before the answer comes.
void SettingsModal::refresh_unlock_state()
{
    if (!props_.open_path)
        return;
    std::string path = *props_.open_path;
    call<UnlockState>(host_, "unlock_state", path_args(path), life_.guard([this, path](Outcome<UnlockState> r) {
        // The answer for a database that is no longer the open one is old news.
        if (props_.open_path != path)
            return;
        if (!r) {
            error_ = r.error();
        } else {
            unlock_state_ = *r;
            // Setting both values makes the state just read the new baseline, so it does not count
            // as an edit.
            draft_.quick_unlock = draft_.quick_unlock_loaded = unlock_on(*r);
        }
        host_.request_render();
    }));
}

// Three outcomes: a failure sets the error, a preview opens the dialog, and a successful answer
// without a value leaves everything as it was.
void SettingsModal::start_import()
{
    call<std::optional<Json>>(host_, "import_files_pick", Json::object(), life_.guard([this](Outcome<std::optional<Json>> r) {
        if (!r)
            error_ = r.error();
        else if (*r)
            show_attachment_import(std::move(**r));
        host_.request_render();
    }));
}

// Needs daemon_plan_ to be set, which holds because the button that calls this is added only when
// there is a plan.
void SettingsModal::show_daemon_import()
{
    daemon_import_shown_ = true;
    ImportModalProps p;
    p.plan = *daemon_plan_;
    p.on_close = life_.guard([this] { close_import_dialogs(true, false); });
    // After an import the plan is dropped too, so the button for it disappears from the form; a
    // plain close keeps the plan and the button.
    p.on_imported = life_.guard([this](std::vector<std::string>) {
        daemon_plan_.reset();
        close_import_dialogs(true, false);
    });
    imports_->daemon = std::make_unique<ImportModal>(host_, nullptr, std::move(p));
    host_.request_render();
}

// Decodes the preview before building the dialog, so a malformed one leaves just an error message.
// The render is requested by start_import() after this returns.
void SettingsModal::show_attachment_import(Json preview)
{
    auto decoded = decode_as<FileImportPreview>(preview);
    if (!decoded) {
        error_ = decode_failure("import_files_pick", decoded.error());
        return;
    }
    FileImportProps p;
    p.preview = std::move(*decoded);
    p.on_close = life_.guard([this] { close_import_dialogs(false, true); });
    imports_->files = std::make_unique<FileImportModal>(host_, nullptr, std::move(p));
    // From here on the raw preview serves as the sign that the dialog is shown: render() tests it,
    // and closing clears it ahead of the dialog itself.
    attachment_preview_ = std::move(preview);
}

// Closes in two stages. Clearing the marks hides the dialogs at the next render, while the objects
// live on until the next frame. The two flags choose which dialog is meant, so closing one leaves
// the other alone.
void SettingsModal::close_import_dialogs(bool daemon, bool files)
{
    if (daemon)
        daemon_import_shown_ = false;
    if (files)
        attachment_preview_.reset();
    // Closing destroys the dialog, so it runs after the handler that asked for it.
    host_.next_frame(life_.guard([this, daemon, files] {
        // The mark is tested again because the dialog may have been reopened before this frame. If
        // it was, the mark is set once more and the new dialog must survive.
        if (daemon && !daemon_import_shown_)
            imports_->daemon.reset();
        if (files && !attachment_preview_)
            imports_->files.reset();
        host_.focus(modal_.element_id());
        host_.request_render();
    }));
}

// Reached from the form's submit and from the dialog frame. Nothing happens before the
// configuration has loaded or while a save is running, so two chains of steps can't overlap.
void SettingsModal::save()
{
    if (!draft_.edited || saving_)
        return;
    saving_ = true;
    error_.reset();
    host_.request_render();
    // The configuration as it is now: the members the form does not show may have changed since
    // it opened.
    call<Config>(host_, "config_get", Json::object(), life_.guard([this](Outcome<Config> r) {
        if (!r)
            return save_failed(r.error());
        draft_.edited = with_current(std::move(*draft_.edited), r->settings);
        // The steps are worked out from the merged draft, so this has to follow the merge;
        // otherwise they would carry outdated values for the members not shown.
        run_step(save_steps(draft_, memory_lock_, props_.open_path), 0);
    }));
}

// Runs one step and continues from its answer, so a step starts only after the one before it
// succeeded. With three steps the calls use index 0, 1 and 2, and index 3 finishes the save; an
// empty list finishes at once. A failure ends the chain, and steps already carried out are not
// undone here.
void SettingsModal::run_step(std::vector<SaveStep> steps, std::size_t index)
{
    if (index == steps.size()) {
        saving_ = false;
        draft_.mark_saved();
        host_.request_render();
        // Comes last because closing may end these settings; no member is used after it.
        if (props_.on_close)
            props_.on_close();
        return;
    }
    const SaveStep& step = steps[index];
    // This step is a check, not a write: the call can succeed and still report a memory problem,
    // which must stop the save as a failure does. The callback holds its own copy of the list,
    // since step refers into a parameter that is gone when the answer arrives.
    if (step.command == "memory_lock_status") {
        return call<MemoryLock>(host_, step.command, step.args, life_.guard([this, steps, index](Outcome<MemoryLock> r) {
            if (!r)
                return save_failed(r.error());
            if (auto problem = memory_problem(*r))
                return save_failed(*problem);
            run_step(std::move(steps), index + 1);
        }));
    }
    call<Nothing>(host_, step.command, step.args, life_.guard([this, steps, index](Outcome<Nothing> r) {
        if (!r)
            return save_failed(r.error());
        run_step(std::move(steps), index + 1);
    }));
}

// The common end of a failed save. Clearing saving_ enables the button again, and the draft keeps
// its edits so that the user can retry.
void SettingsModal::save_failed(std::string text)
{
    saving_ = false;
    error_ = std::move(text);
    host_.request_render();
}

void SettingsModal::copy(std::string text)
{
    call<Nothing>(host_, "copy_text", Json::object({{"text", std::move(text)}}), life_.guard([this](Outcome<Nothing> r) {
        if (!r) {
            error_ = r.error();
            return host_.request_render();
        }
        notice_.say(std::string(SET::copied));
    }));
}

// Looks the open path up in the list that came with the configuration. No open database, or a path
// not in the list, counts as having no key file.
bool SettingsModal::key_file() const
{
    if (!props_.open_path)
        return false;
    for (const auto& d : databases_)
        if (d.path == *props_.open_path)
            return d.key_file.has_value();
    return false;
}

// Text typed by the user takes precedence over the draft's number. If a field holding 30 is
// changed to something parse_whole rejects, the field shows that text while the draft keeps 30.
// Like the other field builders, it needs draft_.edited to be loaded.
VNode SettingsModal::number_field(std::string_view id, std::string_view label, std::string_view key)
{
    auto typed = typed_.find(key);
    std::string shown = typed != typed_.end() ? typed->second : std::to_string(setting_number(*draft_.edited, key));
    return settings_field()
        .child(h("label").attr("for", id).text_child(label))
        .child(h("input")
                   .id(id)
                   .attr("type", "number")
                   .attr("min", "0")
                   .attr("value", shown)
                   .handle("input", life_.guard([this, key = std::string(key)](Event& e) {
                       // Stored before parsing, so the render below shows exactly what was typed
                       // and does not replace it in the middle of an edit.
                       typed_[key] = e.value();
                       if (auto n = parse_whole(e.value()))
                           draft_.edited->set(key, Json(*n));
                       host_.request_render();
                   })));
}

// The handler owns a copy of the key, because it runs after this call has returned and a view
// might no longer be valid.
VNode SettingsModal::flag_field(std::string_view label, std::string_view key)
{
    return settings_field().child(settings_check(label, setting_flag(*draft_.edited, key), false, life_.guard([this, key = std::string(key)](bool on) {
        draft_.edited->set(key, Json(on));
        host_.request_render();
    })));
}

// Needs ssh_status_, which the caller checks.
VNode SettingsModal::ssh_section()
{
    VNode box = h("details").cls("disclosure ssh").child(h("summary").text_child(SET::ssh_summary));
    box.add(settings_muted(SET::ssh_point));
    std::string line = ssh_export_line(ssh_status_->socket);
    box.add(h("div").cls("row").child(h("code").text_child(line)).child(button(SET::copy).handle("click", life_.guard([this, line](Event&) {
        copy(line);
    }))));
    box.add(settings_muted(SET::ssh_keepassxc));
    if (ssh_status_->keys.empty())
        box.add(settings_muted(SET::ssh_no_keys));
    VNode list = h("ul").cls("ssh-keys");
    for (const auto& key : ssh_status_->keys) {
        VNode item = h("li").child(h("span").cls("title").text_child(key.title));
        if (key.fingerprint)
            item.add(h("code").cls("muted").text_child(*key.fingerprint));
        // A key may lack a fingerprint or a public line, or carry a problem; these are tested
        // separately, so one row can show several of them. The handler takes its own copy of the
        // line instead of pointing at the loop's key.
        if (key.line)
            item.add(button(SET::copy_public).title(SET::copy_public_title).handle("click", life_.guard([this, public_line = *key.line](Event&) {
                copy(public_line);
            })));
        if (key.problem)
            item.add(h("span").cls("error").text_child(*key.problem));
        list.add(std::move(item));
    }
    box.add(std::move(list));
    return box;
}

VNode SettingsModal::check_days_field()
{
    const std::uint64_t days = setting_number(*draft_.edited, "password_check_days");
    VNode select =
        h("select").id(check_id).attr("value", std::to_string(days)).handle("change", life_.guard([this](Event& e) {
            if (auto n = parse_whole(e.value()))
                draft_.edited->set("password_check_days", Json(*n));
            host_.request_render();
        }));
    // A stored number that matches none of the options leaves them all unselected, and the draft
    // keeps that number until the user picks another.
    for (const auto& option : check_days_options)
        select.add(h("option")
                       .attr("value", std::to_string(option.days))
                       .flag("selected", option.days == days)
                       .text_child(option.label));
    return settings_field()
        .child(h("label").attr("for", check_id).text_child(SET::check_days))
        .child(std::move(select));
}

// Needs an open database and its unlock state. An unavailable state disables the box, while a
// reason is shown whenever there is one, even if the box can be used.
VNode SettingsModal::quick_unlock_field()
{
    VNode quick = settings_field().child(settings_check(
        fill(SET::quick_unlock, {file_name(*props_.open_path), props_.quick_unlock_name}),
        draft_.quick_unlock.value_or(false), unlock_state_->state == "unavailable", life_.guard([this](bool on) {
            draft_.quick_unlock = on;
            host_.request_render();
        })));
    if (!unlock_state_->reason.empty())
        quick.add(settings_muted(unlock_state_->reason));
    return quick;
}

// The path and the key file are fixed when the dialog is made. That is why set_open_path()
// discards the dialog when another database becomes the open one.
void SettingsModal::open_password_change()
{
    ChangePasswordProps p;
    p.path = *props_.open_path;
    p.key_file = key_file();
    // Closing destroys the dialog, so it runs after the handler that asked for it.
    p.on_close = life_.guard([this] {
        host_.next_frame(life_.guard([this] {
            password_change_.reset();
            // The keys go back to the settings, so Escape closes them again.
            host_.focus(modal_.element_id());
            host_.request_render();
        }));
    });
    password_change_ = std::make_unique<ChangePasswordModal>(host_, nullptr, std::move(p));
    host_.request_render();
}

// The open database's own rows: its master password and the attachment import.
void SettingsModal::add_database_fields(VNode& form)
{
    form.add(settings_field()
                 .child(h("label").text_child(SET::password))
                 .child(settings_muted(SET::password_note))
                 .child(button(SET::change_password).handle("click", life_.guard([this](Event&) {
                     open_password_change();
                 }))));
    form.add(
        settings_field()
            .child(h("label").text_child(SET::attachments))
            .child(settings_muted(SET::attachments_note))
            .child(button(SET::import_attachments).handle("click", life_.guard([this](Event&) { start_import(); }))));
}

// The autostart and browser boxes stay disabled until their state is known, showing as off in the
// meantime.
void SettingsModal::add_integration_fields(VNode& form)
{
    form.add(settings_field().child(settings_check(SET::autostart, draft_.autostart.value_or(false), !draft_.autostart,
                                                   life_.guard([this](bool on) {
                                                       draft_.autostart = on;
                                                       host_.request_render();
                                                   }))));
    VNode browser = settings_field().child(
        settings_check(SET::browser, draft_.browser.value_or(false), !browser_status_, life_.guard([this](bool on) {
            draft_.browser = on;
            host_.request_render();
        })));
    if (browser_status_)
        browser.add(settings_muted(holder_line(browser_status_->holder)));
    form.add(std::move(browser));
    form.add(flag_field(SET::ssh_agent, "ssh_agent"));
    // Follows the draft, not the saved setting: ticking the agent's box shows the section at once,
    // before anything is saved.
    if (setting_flag(*draft_.edited, "ssh_agent") && ssh_status_)
        form.add(ssh_section());
}

VNode SettingsModal::advanced_section()
{
    VNode advanced = h("details").cls("disclosure advanced").child(h("summary").text_child(SET::advanced));
    advanced.add(flag_field(SET::lock_memory, "lock_memory"));
    advanced.add(settings_muted(SET::lock_memory_note));
    // The status is the one read at opening, so the warning appears as soon as the box is ticked.
    // Saving can include a fresh check, whose result run_step() handles.
    if (setting_flag(*draft_.edited, "lock_memory") && memory_lock_)
        if (auto problem = memory_problem(*memory_lock_))
            advanced.add(settings_muted(*problem));
    return advanced;
}

VNode SettingsModal::form_actions()
{
    VNode actions = h("div").cls("actions");
    if (daemon_plan_)
        actions.add(button(SET::import_daemon).handle("click", life_.guard([this](Event&) { show_daemon_import(); })));
    actions.add(h("span").cls("spacer"));
    // Captures a copy of the close callback and not this, so the handler depends on no member
    // while the settings are being closed.
    actions.add(button(SET::cancel).handle("click", [on_close = props_.on_close](Event&) {
        if (on_close)
            on_close();
    }));
    // As a submit button it has no click handler of its own; the form's submit handler does the
    // saving, for the button and for Enter in a field alike.
    actions.add(h("button").attr("type", "submit").cls("primary").flag("disabled", saving_).text_child(SET::save));
    return actions;
}

// Needs a loaded draft, which render() makes sure of. The rows are built anew at each render, so a
// row whose condition changes appears or disappears without further work.
VNode SettingsModal::form()
{
    VNode form = h("form").handle("submit", life_.guard([this](Event& e) {
        // Stops the browser's own form submission, which would load a new page.
        e.prevent_default();
        save();
    }));
    form.add(number_field(lock_id, SET::lock_after, "lock_after_secs"));
    form.add(flag_field(SET::lock_on_hide, "lock_on_hide"));
    form.add(number_field(clip_id, SET::clipboard, "clipboard_clear_secs"));
    form.add(check_days_field());
    if (props_.open_path && unlock_state_)
        form.add(quick_unlock_field());
    if (props_.open_path)
        add_database_fields(form);
    if (props_.made_databases_dir)
        form.add(settings_field()
                     .child(h("label").text_child(SET::data_location))
                     .child(h("p").cls("muted").child(h("code").text_child(*props_.made_databases_dir))));
    form.add(number_field(backups_id, SET::backups, "backups_to_keep"));
    form.add(number_field(poll_id, SET::poll, "poll_interval_secs"));
    add_integration_fields(form);
    if (props_.os == "linux")
        form.add(advanced_section());
    if (notice_.text())
        form.add(h("p").role("status").cls("notice").text_child(*notice_.text()));
    if (error_)
        form.add(h("p").role("alert").cls("error").text_child(*error_));
    form.add(form_actions());
    return form;
}

// The form's dialog comes first and the others follow in stacking order.
std::vector<VNode> SettingsModal::render()
{
    std::vector<VNode> body;
    if (!draft_.edited)
        body.push_back(error_ ? h("p").role("alert").cls("error").text_child(*error_) : h("p").cls("muted").text_child(SET::loading));
    else
        body.push_back(form());
    ModalProps frame{std::string(SET::title), props_.on_close, life_.guard([this] { save(); }), draft_.dirty(), false};
    std::vector<VNode> shown;
    shown.push_back(modal_.render(frame, std::move(body)));
    if (password_change_)
        shown.push_back(password_change_->render());
    // The pointer alone is not enough: after closing, the object exists for one more frame, and
    // the mark keeps it off the screen during that time.
    if (imports_->daemon && daemon_import_shown_)
        shown.push_back(imports_->daemon->render());
    if (imports_->files && attachment_preview_)
        shown.push_back(imports_->files->render());
    return shown;
}

// --- the preferences window ---

PreferencesWindow::PreferencesWindow(Host& host, bool start_import) : host_(host), start_import_(start_import) {}
PreferencesWindow::~PreferencesWindow() = default;

// Listeners are set up before the requests go out, so an event that arrives while the answers are
// pending is not missed. A vault lock triggers a new reading, which then removes the rows of the
// open database.
void PreferencesWindow::mount()
{
    on_event(host_, "vault-locked", life_.guard([this] { reread(); }));
    on_event(host_, "preferences-import", life_.guard([this] {
        if (settings_)
            settings_->start_import();
        else
            start_import_ = true; // the settings start it when they open
    }));
    // On failure no settings are made and render() keeps returning nothing.
    call<AppInfo>(host_, "app_info", Json::object(), life_.guard([this](Outcome<AppInfo> r) {
        if (!r)
            return;
        info_ = *r;
        SettingsProps props;
        props.quick_unlock_name = info_->quick_unlock_name;
        props.os = info_->os;
        // The vault status may have been answered already or not. If it was, the path is passed
        // here; if not, reread() delivers it later through set_open_path(), so either order works.
        props.open_path = open_path_;
        props.made_databases_dir = info_->made_databases_dir;
        props.start_import = start_import_;
        // Captures the host alone, so the callback holds no pointer to this window.
        props.on_close = [&host = host_] {
            call<Nothing>(host, "window_request", Json::object({{"request", Json::object({{"do", "close"}})}}),
                          [](Outcome<Nothing>) {});
        };
        settings_ = std::make_unique<SettingsModal>(host_, std::move(props));
        settings_->open();
        host_.request_render();
    }));
    reread();
}

void PreferencesWindow::focused()
{
    reread();
}

// Numbers the readings so that a slow answer can't overwrite a newer one. If readings 1 and 2 are
// both under way and 2 answers first, the late answer to 1 finds rereads_ at 2 and is ignored.
void PreferencesWindow::reread()
{
    std::uint64_t n = ++rereads_;
    call<VaultStatus>(host_, "vault_status", Json::object(), life_.guard([this, n](Outcome<VaultStatus> r) {
        // Only the newest reading counts; a failure leaves the path as it was.
        if (!r || n != rereads_)
            return;
        // A path reported for a vault that is not open is dropped, so a locked database counts as
        // none.
        open_path_ = r->open ? r->path : std::nullopt;
        if (settings_)
            settings_->set_open_path(open_path_);
        host_.request_render();
    }));
}

// Empty until the application info has arrived and the settings exist.
std::vector<VNode> PreferencesWindow::render()
{
    if (!settings_)
        return {};
    return settings_->render();
}

} // namespace tarnwick::ui
