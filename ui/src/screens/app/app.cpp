/*
 * Runs the main window, switching between the locked and the open database as replies and events
 * from the back end arrive. Callbacks change the members and ask for a drawing; render() then
 * brings the menu model up to date and builds the page from those members. mount() must come
 * first, since it subscribes to the events and asks for the first status. sync_generation_ is
 * shared by the paths that deliver a sync status, so that a late reply cannot replace newer news.
 * Callbacks that capture this are wrapped in life_.guard, and new ones need the same.
 */
#include "screens/app/app.hpp"

#include "logic/format.hpp"
#include "screens/app/texts.hpp"
#include "screens/browser/browser.hpp"
#include "screens/credential_import/credential_import.hpp"
#include "screens/generator/generator.hpp"
#include "screens/open/open_screen.hpp"
#include "screens/prompt/prompt.hpp"
#include "screens/sync/sync_panel.hpp"
#include "logic/sync_words.hpp"

namespace tarnwick::ui {

App::App(Host& host) : host_(host) {}
App::~App() = default;

void App::mount()
{
    pairing_ = std::make_unique<PairingDialog>(host_, this);
    pairing_->mount();
    on_event(host_, "credential-import", life_.guard([this] {
        import_pending_ = true;
        host_.request_render();
    }));
    on_payload<WindowShown>(host_, "window-shown", std::function<void(WindowShown)>(life_.guard([this](WindowShown w) {
        showings_.shown(w.cause);
        check_handover();
        host_.request_render();
    })));
    // Records which showing of the window the lock fell in, as lock() does for a lock asked for
    // here. show_locked may run for both, as it keeps an open screen that already exists.
    on_event(host_, "vault-locked", life_.guard([this] {
        unlock_stamp_ = showings_.count;
        show_locked();
        check_handover();
    }));
    on_payload<StatusEvent>(host_, "sync-status", std::function<void(StatusEvent)>(life_.guard([this](StatusEvent e) {
        // An event for another database, or one that comes while none is open, must not touch the
        // indicator.
        if (screen_ != Screen::Open || !status_.path || e.path != *status_.path)
            return;
        // Makes a sync_status call still under way out of date, so show_open discards its reply.
        ++sync_generation_;
        set_sync_status(e.status);
    })));
    menu_actions_ = Subscription::listen_payload<MenuAction>(
        host_, "menu-action", std::function<void(MenuAction)>(life_.guard([this](MenuAction a) {
            // The state is taken once, so that the test and the action judge by the same one.
            MenuState state = model_.state();
            if (should_run(Owner::App, a, state))
                on_menu_action(a, state);
        })));
    // The event above tells of hand-overs from now on; this asks for one that is already waiting.
    check_handover();
    // Until this succeeds info_ stays empty, and the footer and the About dialog are not drawn.
    call<AppInfo>(host_, "app_info", Json::object(), life_.guard([this](Outcome<AppInfo> r) {
        if (r)
            info_ = *r;
        host_.request_render();
    }));
    // A failed call is treated like a closed vault.
    call<VaultStatus>(host_, "vault_status", Json::object(), life_.guard([this](Outcome<VaultStatus> r) {
        if (r && r->open)
            show_open(*r);
        else
            show_locked();
    }));
    // A page starts with its vault locked but for a second window: the open screen asks for its
    // recents beside the status rather than after it, its calls only reading, and is dropped
    // unseen when the status says open.
    open_screen_ = std::make_unique<OpenScreen>(host_, this);
    open_screen_->start();
    // The header works out the age of the last sync at each drawing, so a drawing every 30 s keeps
    // "5 min ago" from standing still.
    host_.set_interval(30000, life_.guard([this] {
        ++tick_;
        host_.request_render();
    }));
}

void App::check_handover()
{
    // A failed call leaves import_pending_ as it was.
    call<bool>(host_, "credential_import_pending", Json::object(), life_.guard([this](Outcome<bool> r) {
        if (r) {
            import_pending_ = *r;
            host_.request_render();
        }
    }));
}

void App::show_locked()
{
    // status_ keeps the closed database's values, so code that reads it must first test screen_ or
    // a part that exists only while a database is open.
    screen_ = Screen::Locked;
    sync_status_.reset();
    sync_panel_.reset();
    // The menu must not offer item actions for a closed database, even for one frame.
    model_.report_unlocked(false);
    browser_.reset();
    // The screen mount() started is kept, along with the requests it has already made.
    if (!open_screen_) {
        open_screen_ = std::make_unique<OpenScreen>(host_, this);
        open_screen_->start();
    }
    host_.request_render();
}

void App::show_open(VaultStatus status)
{
    screen_ = Screen::Open;
    // Must come before the browser is made, which takes its recycle bin setting from status_.
    status_ = std::move(status);
    open_screen_.reset();
    if (!browser_) {
        browser_ = std::make_unique<Browser>(host_, this, status_.recycle_bin);
        // The first save writes a KDBX 3 file as KDBX 4.1: the status says so once it is read again.
        browser_->on_change(life_.guard([this] {
            // Once the status read again no longer says KDBX 3, further changes make no more
            // calls.
            if (status_.is_kdbx3)
                reread_status();
        }));
    }
    // If this is 4 and an event raises the counter to 5 before the reply, the reply is dropped.
    // The screen is tested as well, since a lock in between does not raise the counter.
    std::uint64_t generation = sync_generation_;
    call<std::optional<SyncStatus>>(host_, "sync_status", Json::object(),
                                    life_.guard([this, generation](Outcome<std::optional<SyncStatus>> r) {
                                        // An event that arrived meanwhile is newer than this reply.
                                        if (r && *r && generation == sync_generation_ && screen_ == Screen::Open)
                                            set_sync_status(**r);
                                    }));
    host_.request_render();
}

void App::reread_status()
{
    call<VaultStatus>(host_, "vault_status", Json::object(), life_.guard([this](Outcome<VaultStatus> r) {
        // The database may have been locked while the call was under way; the reply must then not
        // bring its status back.
        if (!r || !r->open || screen_ != Screen::Open)
            return;
        status_ = *r;
        host_.request_render();
    }));
}

void App::set_sync_status(std::optional<SyncStatus> status)
{
    // Read before the new status overwrites the old. The panel opens only on the change from not
    // needed to needed, so one the user has closed does not return with each repeated status.
    const bool was_needed = needs_new_password(sync_status_);
    sync_status_ = std::move(status);
    // The user has to type the other device's password before sync can go on.
    if (!was_needed && needs_new_password(sync_status_))
        open_sync_panel();
    host_.request_render();
}

void App::open_sync_panel()
{
    // A panel already open is kept with what was typed in it, and a database without a path has
    // nothing to open the panel for.
    if (sync_panel_ || screen_ != Screen::Open || !status_.path)
        return;
    sync_panel_ = std::make_unique<SyncPanel>(host_, this);
    sync_panel_->open(*status_.path);
    host_.request_render();
}

void App::close_sync_panel()
{
    sync_panel_.reset();
    host_.request_render();
}

void App::lock()
{
    // The panel goes at once, while the rest of the open screen stays until the reply.
    sync_panel_.reset();
    call<Nothing>(host_, "vault_lock", Json::object(), life_.guard([this](Outcome<Nothing>) {
        unlock_stamp_ = showings_.count;
        show_locked();
    }));
}

void App::on_menu_action(MenuAction action, const MenuState& state)
{
    switch (action) {
    case MenuAction::About:
        // Asking again while the dialog is open neither replaces it nor loads the notices a second
        // time.
        if (!about_) {
            about_ = std::make_unique<Modal>(host_, this);
            // notices_ has three states: empty while loading, holding an empty optional when the
            // load failed, and holding the text. about_dialog shows a different body for each.
            notices_.reset();
            host_.fetch_text("notices.txt", life_.guard([this](std::optional<std::string> text) {
                notices_ = std::move(text);
                host_.request_render();
            }));
        }
        break;
    case MenuAction::CopyUsername: {
        auto plan = copy_username_plan(host_.highlighted_text(), state.dialog_open, false);
        // Any other plan means there is nothing for this window to copy.
        if (auto* t = std::get_if<CopyText>(&plan))
            call<Nothing>(host_, "copy_text", Json::object({{"text", t->text}}), [](Outcome<Nothing>) {});
        break;
    }
    case MenuAction::SwitchDatabase:
        if (screen_ == Screen::Open)
            lock();
        break;
    case MenuAction::NewDatabase:
        // Set before the lock, so the flag is there when the open screen is next drawn. It stays
        // set until that screen calls on_create_opened.
        open_create_ = true;
        if (screen_ == Screen::Open)
            lock();
        break;
    case MenuAction::LockDatabase: lock(); break;
    case MenuAction::SyncNow: call<Nothing>(host_, "sync_now", Json::object(), [](Outcome<Nothing>) {}); break;
    case MenuAction::SyncSettings: open_sync_panel(); break;
    default: break;
    }
    host_.request_render();
}

void App::dialog_opened()
{
    model_.dialog_opened();
    host_.request_render();
}

void App::dialog_closed()
{
    model_.dialog_closed();
    host_.request_render();
}

void App::report_browser(std::optional<BrowserPiece> piece)
{
    // The browser reports during drawing, so an unchanged piece ends here.
    if (model_.browser == piece)
        return;
    model_.report_browser(std::move(piece));
    // Only the menus show it (the browser reports while it draws): they are told, and the page is
    // not drawn again for it.
    refresh_model();
}

void App::refresh_model()
{
    bool unlocked = screen_ == Screen::Open;
    if (model_.unlocked != unlocked)
        model_.report_unlocked(unlocked);
    bool sync_possible = unlocked && status_.path.has_value() && sync_status_.has_value();
    model_.report_sync_possible(sync_possible);
    MenuState state = model_.state();
    // The menus are told only of a change. sent_state_ starts without a value, so the first call
    // sends whatever the state is.
    if (!sent_state_ || *sent_state_ != state) {
        sent_state_ = state;
        call<Nothing>(host_, "menu_state", Json::object({{"state", to_json(state)}}), [](Outcome<Nothing>) {});
    }
}

VNode App::header()
{
    const bool open = screen_ == Screen::Open;
    VNode bar = h("header").cls("bar");
    bar.add(h("h1").text_child(open ? status_.name.value_or("") : std::string(app_text::product)));
    bar.add(h("span").cls("spacer"));
    // The same condition as in open_sync_panel: without a path the click would do nothing.
    if (open && status_.path) {
        bar.add(button(indicator_text(sync_status_, last_sync_age(sync_status_)))
                    .cls("sync-indicator")
                    .title(app_text::sync_title)
                    .attr("data-state", indicator_state(sync_status_))
                    .handle("click", life_.guard([this](Event&) { open_sync_panel(); })));
    }
    if (open)
        bar.add(generator_button(host_));
    bar.add(button(app_text::settings).handle("click", life_.guard([this](Event&) {
        call<Nothing>(host_, "window_request",
                      Json::object({{"request", Json::object({{"do", "open"}, {"name", "preferences"}})}}),
                      [](Outcome<Nothing>) {});
    })));
    if (open)
        bar.add(button(app_text::lock).handle("click", life_.guard([this](Event&) { lock(); })));
    return bar;
}

VNode App::about_dialog()
{
    std::vector<VNode> body;
    // Reads info_ unchecked; render() calls this only when both about_ and info_ are set.
    body.push_back(h("p").text_child(fill(app_text::about_version, {info_->version, info_->build_id, info_->kdbxmill_version})));
    if (!notices_)
        body.push_back(h("p").cls("muted").text_child(app_text::loading));
    else if (!*notices_)
        body.push_back(h("p").role("alert").cls("error").text_child(app_text::notices_failed));
    else
        body.push_back(h("pre").cls("notices").text_child(**notices_));
    auto close = life_.guard([this] {
        about_.reset();
        host_.request_render();
    });
    body.push_back(h("div").cls("actions").child(
        button(app_text::close).cls("primary").flag("autofocus", true).handle("click", [close](Event&) mutable { close(); })));
    return about_->render(ModalProps{std::string(app_text::about_title), close, nullptr, false, false}, std::move(body));
}

std::vector<VNode> App::render()
{
    // Comes first so that the menus follow changes to screen_ and the sync status made since the
    // last drawing. The browser may cause a second refresh while it draws below.
    refresh_model();
    std::vector<VNode> page;
    page.push_back(header());
    VNode main = h("main");
    // The hand-over modal goes at the drawing after its close, never inside its own handler.
    if (credential_import_ && (!import_pending_ || screen_ != Screen::Open))
        credential_import_.reset();
    switch (screen_) {
    case Screen::Loading: main.add(h("p").cls("muted").text_child(app_text::loading)); break;
    case Screen::Locked: {
        if (import_pending_)
            main.add(h("p").cls("muted banner").text_child(app_text::handover_banner));
        OpenProps props;
        // Empty until the app_info reply arrives; the drawing it asks for fills the name in.
        props.quick_unlock_name = info_ ? info_->quick_unlock_name : "";
        props.may_unlock = may_unlock();
        props.open_create = open_create_;
        props.on_opened = life_.guard([this](VaultStatus s) { show_open(std::move(s)); });
        props.on_create_opened = life_.guard([this] { open_create_ = false; });
        // Relies on show_locked, which makes sure open_screen_ exists whenever it sets this state.
        main.add(open_screen_->render(props));
        break;
    }
    case Screen::Open:
        if (status_.is_kdbx3)
            main.add(h("p").cls("muted banner").text_child(app_text::kdbx3_banner));
        if (import_pending_ && !credential_import_)
            credential_import_ = std::make_unique<CredentialImportModal>(host_, this, life_.guard([this] {
                import_pending_ = false;
                host_.request_render();
            }));
        if (credential_import_)
            main.add(credential_import_->render());
        // show_open creates the browser before a drawing can reach this state.
        main.add(browser_->render());
        break;
    }
    page.push_back(std::move(main));
    // The page's top level takes only real nodes.
    if (VNode pairing = pairing_ ? pairing_->render() : nothing(); !is_nothing(pairing))
        page.push_back(std::move(pairing));
    if (info_) {
        page.push_back(h("footer")
                           .cls("muted")
                           .text_child(fill(app_text::footer, {info_->name, info_->version, info_->build_id, info_->kdbxmill_version}))
                           .child(button(app_text::about).cls("link").handle("click", life_.guard([this](Event&) {
                               // Goes straight to the action, without the should_run test that
                               // menu events pass.
                               on_menu_action(MenuAction::About, model_.state());
                           }))));
    }
    if (sync_panel_ && status_.path) {
        SyncPanelProps props;
        props.path = *status_.path;
        props.status = sync_status_;
        props.on_status = life_.guard([this](std::optional<SyncStatus> s) {
            // A status from the panel counts as news like an event, so an older reply still under
            // way is dropped.
            ++sync_generation_;
            set_sync_status(std::move(s));
        });
        // Closing destroys the panel, so it runs after the handler that asked for it.
        props.on_close = life_.guard([this] { host_.next_frame(life_.guard([this] { close_sync_panel(); })); });
        page.push_back(sync_panel_->render(props));
    }
    // About can be asked for before info_ has arrived; the dialog then appears with the drawing
    // that follows the reply.
    if (about_ && info_)
        page.push_back(about_dialog());
    return page;
}

} // namespace tarnwick::ui
