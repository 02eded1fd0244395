/*
 * Lets the user choose a database, opens it by password, key file or quick unlock, and passes the
 * resulting status to the owner through on_opened. A new choice or unlock state goes through
 * run_effects, which compares the fields with what it saw last, asks for the unlock state and
 * starts a quick attempt when one is due. A password open or a new database may first lead to the
 * question about quick unlock; every way ends in hand_on. Requests for the recents are numbered by
 * fresh_, so a late answer cannot replace a newer list. render() draws from the fields and makes
 * or drops the dialogs.
 */
#include "screens/open/open_screen.hpp"

#include "logic/format.hpp"
#include "logic/wipe.hpp"
#include "screens/open/texts.hpp"

#include <algorithm>

namespace tarnwick::ui {

namespace OT = open_text;

namespace {

// Ties the input to its label and to the host calls that read, clear and select it. The typed text
// stays in the page's field; no member of the screen holds it.
constexpr std::string_view password_id = "password";

} // namespace

std::string key_file_label(const std::optional<std::string>& key_file)
{
    return key_file ? file_name(*key_file) : std::string(OT::no_key_file);
}

std::string password_error(std::string_view text)
{
    // The advice depends on these exact words in the back end's message; other errors pass through
    // unchanged.
    if (text.find("wrong password") != std::string_view::npos)
        return fill(OT::password_advice, {text});
    return std::string(text);
}

// Gives the text of the quick unlock button, or nothing. A ready state with no outcome yet offers
// the key, and one that was cancelled, locked out or failed offers another try. Other outcomes,
// such as "key_cleared", offer nothing even though the state is still "ready".
std::optional<std::string> key_offer(std::string_view name, const std::optional<UnlockState>& state,
                                     const std::optional<UnlockOutcome>& outcome)
{
    if (!state || state->state != "ready")
        return std::nullopt;
    if (!outcome)
        return fill(OT::use_key, {name});
    const std::string& o = outcome->outcome;
    if (o == "cancelled" || o == "locked_out" || o == "failed")
        return fill(OT::try_again, {name});
    return std::nullopt;
}

// Gives the line that explains the last attempt. "cancelled" has none, since the user did that,
// yet key_offer still offers another try for it.
std::optional<std::string> unlock_line(std::string_view name, const std::optional<UnlockOutcome>& outcome)
{
    if (!outcome)
        return std::nullopt;
    const std::string& o = outcome->outcome;
    if (o == "locked_out")
        return fill(OT::locked_out, {name});
    if (o == "key_cleared")
        return std::string(outcome->password_changed ? OT::key_changed : OT::key_gone);
    if (o == "failed")
        return outcome->message;
    return std::nullopt;
}

bool attempt_now(const std::optional<UnlockState>& state, bool quick_running, Armed& armed)
{
    if (quick_running)
        return false;
    if (!state || state->state != "ready")
        return false;
    // Comes last because taking changes armed: a call made while an attempt runs or the state is
    // not ready must not use up the attempt.
    return armed.take();
}

OpenScreen::OpenScreen(Host& host, MenuReporter* reporter) : host_(host), reporter_(reporter) {}
OpenScreen::~OpenScreen() = default;

void OpenScreen::start()
{
    // The three calls go out together, the recents first: the screen's first state waits only for
    // them (and the unlock state they lead to), not for the storage notes, whose answer this system
    // does not use, nor for the daemon's plan, which is offered only once the recents have come
    // back empty (an answer before them waits, so the offer never shows and then goes).
    std::uint64_t n = fresh_.next();
    call<std::vector<DatabaseEntry>>(host_, "recent_databases", Json::object(),
                                     life_.guard([this, n](Outcome<std::vector<DatabaseEntry>> r) {
                                         if (!r) {
                                             error_ = r.error();
                                         } else if (fresh_.is_newest(n)) {
                                             // The first entry becomes the choice, with the key
                                             // file stored for it; an empty list leaves nothing
                                             // chosen.
                                             if (!r->empty()) {
                                                 chosen_ = r->front().path;
                                                 key_file_ = r->front().key_file;
                                             }
                                             recents_ = std::move(*r);
                                         }
                                         // Set whatever the answer was; render() holds back the
                                         // daemon offer until then.
                                         recents_answered_ = true;
                                         run_effects();
                                     }));
    call<Json>(host_, "storage_status", Json::object(), [](Outcome<Json>) {});
    call<std::optional<ImportPlan>>(host_, "import_daemon_plan", Json::object(),
                                    life_.guard([this](Outcome<std::optional<ImportPlan>> p) {
                                        // A failed request for the plan shows no error; there is
                                        // simply no offer.
                                        if (p)
                                            daemon_plan_ = *p;
                                        host_.request_render();
                                    }));
}

// Brings the screen in line with its fields after a change. Each block stores what it has seen
// before it acts, so a further call with nothing changed only asks for a drawing, and calls from
// answers cannot repeat a request.
void OpenScreen::run_effects()
{
    // The callback tells the owner to take its request back. While open_create stays set, the next
    // run after the dialog is closed would open it again.
    if (props_.open_create && !create_open_) {
        create_open_ = true;
        if (props_.on_create_opened)
            props_.on_create_opened();
    }
    // Runs the first time, and then when another database is chosen or the permission to unlock
    // changes.
    if (!started_ || seen_chosen_ != chosen_ || seen_may_unlock_ != props_.may_unlock) {
        seen_chosen_ = chosen_;
        seen_may_unlock_ = props_.may_unlock;
        // The last outcome belongs to the earlier choice, so its line and its offer must go.
        outcome_.reset();
        if (props_.may_unlock)
            armed_.reset();
        if (chosen_) {
            std::string path = *chosen_;
            call<UnlockState>(host_, "unlock_state", path_args(path), life_.guard([this, path](Outcome<UnlockState> r) {
                // An answer counts only while its database is still the chosen one; after a switch
                // from A to B, the answer for A is dropped.
                if (r && chosen_ == path) {
                    unlock_state_ = *r;
                    // The version goes up even if the new state equals the old one. The nested run
                    // then finds it changed, say 5 against a seen 4, and enters the block that may
                    // start an attempt.
                    ++unlock_state_version_;
                    run_effects();
                }
            }));
        } else if (unlock_state_) {
            // With nothing chosen there is no state to keep. The block below notices the new
            // version, but its check of chosen_ stops an attempt.
            unlock_state_.reset();
            ++unlock_state_version_;
        }
    }
    // An attempt is considered after a new unlock state, after a click on the offer, which raises
    // attempts_, and after a change of the permission. Whether it starts is up to attempt_now.
    if (!started_ || seen_state_version_ != unlock_state_version_ || seen_attempts_ != attempts_ ||
        seen_attempt_may_unlock_ != props_.may_unlock) {
        seen_state_version_ = unlock_state_version_;
        seen_attempts_ = attempts_;
        seen_attempt_may_unlock_ = props_.may_unlock;
        if (chosen_ && attempt_now(unlock_state_, quick_running_, armed_))
            quick_attempt();
    }
    started_ = true;
    host_.request_render();
}

// Needs a chosen database, which run_effects has checked. quick_running_ keeps attempt_now from
// starting a second attempt before the answer, and the caller asks for the drawing that shows the
// busy line.
void OpenScreen::quick_attempt()
{
    quick_running_ = true;
    call<UnlockOutcome>(host_, "unlock_with_key", Json::object({{"path", *chosen_}, {"cause", "owner"}}),
                        life_.guard([this](Outcome<UnlockOutcome> r) {
                            quick_running_ = false;
                            UnlockOutcome outcome;
                            if (r) {
                                outcome = *r;
                            } else {
                                // A call that failed altogether is turned into a "failed" outcome,
                                // so unlock_line shows its message and key_offer offers another
                                // try.
                                outcome.outcome = "failed";
                                outcome.message = r.error();
                            }
                            if (outcome.outcome == "unlocked") {
                                // The outcome carries no status that is used here, so the opened
                                // vault's status is fetched before the screen hands over. outcome_
                                // stays empty, as there is nothing to explain.
                                call<VaultStatus>(host_, "vault_status", Json::object(),
                                                  life_.guard([this](Outcome<VaultStatus> s) {
                                                      if (s)
                                                          hand_on(*s);
                                                  }));
                            } else {
                                outcome_ = outcome;
                            }
                            run_effects();
                        }));
}

// Makes a database the current one. Choosing the same path again keeps the typed password but
// takes over the given key file.
void OpenScreen::choose(std::string path, std::optional<std::string> key_file)
{
    // A password typed for one database is never sent to another.
    if (chosen_ != path)
        host_.set_value(password_id, "");
    // Stored only now, because the comparison above needs the old path.
    chosen_ = std::move(path);
    key_file_ = std::move(key_file);
    error_.reset();
    run_effects();
}

// The new file is chosen at once, without a key file, and the list follows when its answer comes.
// If that request fails, the old list stays and the choice still stands.
void OpenScreen::downloaded(std::string path)
{
    download_open_ = false;
    choose(std::move(path), std::nullopt);
    std::uint64_t n = fresh_.next();
    call<std::vector<DatabaseEntry>>(host_, "recent_databases", Json::object(),
                                     life_.guard([this, n](Outcome<std::vector<DatabaseEntry>> r) {
                                         // If this request was number 3 and another list has since
                                         // been asked for as number 4, this answer is dropped.
                                         if (r && fresh_.is_newest(n)) {
                                             recents_ = std::move(*r);
                                             host_.request_render();
                                         }
                                     }));
    host_.request_render();
}

// Called from the import modal's own handler. It only clears the flag and the plan; the modal is
// destroyed in import_dialog at the next drawing.
void OpenScreen::imported(std::vector<std::string> paths)
{
    import_open_ = false;
    daemon_plan_.reset();
    error_.reset();
    std::uint64_t n = fresh_.next();
    call<std::vector<DatabaseEntry>>(host_, "recent_databases", Json::object(),
                                     life_.guard([this, n, paths](Outcome<std::vector<DatabaseEntry>> r) {
                                         if (!r || !fresh_.is_newest(n))
                                             return;
                                         recents_ = std::move(*r);
                                         // The first imported path becomes the choice, with the
                                         // key file the list gives for it. If the list does not
                                         // have it, the choice stays as it was.
                                         if (!paths.empty())
                                             for (const auto& d : recents_)
                                                 if (d.path == paths.front()) {
                                                     choose(d.path, d.key_file);
                                                     break;
                                                 }
                                         host_.request_render();
                                     }));
    host_.request_render();
}

// Used after the key file changed: the back end forgets what it holds for the path and is then
// asked again. The second call sits in the first one's answer, because the state must be read
// after the forgetting; whether that worked is not looked at.
void OpenScreen::refresh_unlock_state()
{
    if (!chosen_)
        return run_effects();
    std::string path = *chosen_;
    call<Nothing>(host_, "unlock_forget", path_args(path), life_.guard([this, path](Outcome<Nothing>) {
        call<UnlockState>(host_, "unlock_state", path_args(path), life_.guard([this, path](Outcome<UnlockState> r) {
            // Another database was chosen meanwhile; run_effects has asked for that one's state
            // itself.
            if (chosen_ != path)
                return;
            if (r)
                unlock_state_ = *r;
            else
                unlock_state_.reset();
            // Counts a failed answer as a change too, since the state was cleared; the run after
            // it may start an attempt if one is still armed.
            ++unlock_state_version_;
            run_effects();
        }));
    }));
    // Shows the changed key file at once, without waiting for the two answers.
    run_effects();
}

void OpenScreen::submit()
{
    // A second submit while the first is under way is ignored.
    if (opening_)
        return;
    if (!chosen_) {
        error_ = std::string(OT::choose_a_database);
        return run_effects();
    }
    Json args = Json::object({{"path", *chosen_}});
    {
        // The typed password goes from the field straight into the argument object.
        std::string typed = host_.read_value(password_id);
        // An empty field adds no "password" key at all, so opening with just a key file sends only
        // the path and the key file.
        if (!typed.empty())
            args.set("password", typed);
        wipe(typed);
    }
    if (key_file_)
        args.set("key_file", *key_file_);
    opening_ = true;
    // Failure and success both go through the one guarded handler, so neither touches the screen
    // once it is gone.
    host_.invoke("vault_open", args, [guard = life_.guard([this](Outcome<Opened> r) {
        opening_ = false;
        if (!r) {
            // The typed text stays in the field and is selected, so the next key replaces it.
            host_.focus_select(password_id);
            error_ = password_error(r.error());
            return run_effects();
        }
        // The field is emptied first, because opened() may end in the owner replacing this screen.
        host_.set_value(password_id, "");
        opened(*r);
    })](Settled s) mutable {
        // Decoded as in call(), written out so the argument object (with the password) is not kept.
        if (!s.ok)
            return guard(Outcome<Opened>(Failure{describe(s.rejection)}));
        DecodeError err;
        Opened value;
        decode_value(s.value, value, "", err);
        // A value that did not decode fully is not used; it becomes an ordinary failure with the
        // command's name in it.
        if (err.failed())
            return guard(Outcome<Opened>(Failure{decode_failure("vault_open", err.message())}));
        guard(Outcome<Opened>(std::move(value)));
    });
    // The password is still in the argument object, so it is wiped as soon as the command has been
    // sent from it.
    args.wipe_texts();
    run_effects();
}

// Takes the result of a password open or of a newly created database. Without an offer, or without
// a path to ask about, it hands over at once; otherwise it keeps the status and shows the
// question, and answer_question hands over later.
void OpenScreen::opened(const Opened& result)
{
    if (!result.offer_unlock)
        return hand_on(result.status);
    // A database just created is not the chosen row; its own path is the one to ask about.
    std::optional<std::string> known = result.status.path ? result.status.path : chosen_;
    if (!known)
        return hand_on(result.status);
    std::string path = *known;
    VaultStatus status = result.status;
    // The configuration is needed only for the number of days in the question. If it cannot be
    // read, check_days_ keeps its value and the question is asked all the same.
    call<Config>(host_, "config_get", Json::object(), life_.guard([this, path, status](Outcome<Config> c) {
        if (c)
            check_days_ = c->password_check_days;
        opened_status_ = status;
        offer_path_ = path;
        // Made only now, since making a Modal reports an opened dialog to the menu. unlock_section
        // draws the question only while both this and offer_path_ are set.
        question_ = std::make_unique<Modal>(host_, reporter_);
        run_effects();
    }));
}

void OpenScreen::hand_on(const VaultStatus& status)
{
    // The App replaces this screen inside the callback: nothing of it may be touched afterwards,
    // the callback included, so it runs from a copy.
    auto on_opened = props_.on_opened;
    if (on_opened)
        on_opened(status);
}

void OpenScreen::answer_question(bool on)
{
    // The first answer clears the path, so a second click or a close after it does nothing.
    if (!offer_path_)
        return;
    std::string path = *offer_path_;
    offer_path_.reset();
    question_.reset();
    call<Nothing>(host_, "unlock_set", Json::object({{"path", path}, {"on", on}}),
                  life_.guard([this](Outcome<Nothing> r) {
                      // An error here does not keep the database from being handed over; it is
                      // drawn only if the screen stays.
                      if (!r)
                          error_ = r.error();
                      if (opened_status_) {
                          // Copied out before the member is reset, as hand_on needs the status
                          // after that.
                          VaultStatus s = *opened_status_;
                          opened_status_.reset();
                          return hand_on(s);
                      }
                      run_effects();
                  }));
    // Draws the screen without the question while the answer is on its way.
    run_effects();
}

void OpenScreen::forget(const std::string& path)
{
    // The command answers with the new list itself, so it takes a number like any other request
    // for the recents.
    std::uint64_t n = fresh_.next();
    call<std::vector<DatabaseEntry>>(host_, "forget_database", path_args(path),
                                     life_.guard([this, n, path](Outcome<std::vector<DatabaseEntry>> r) {
                                         if (!r) {
                                             error_ = r.error();
                                         } else {
                                             // The choice is cleared even if a newer list has been
                                             // asked for, because the database is forgotten either
                                             // way; only the list depends on the number.
                                             if (chosen_ == path)
                                                 chosen_.reset();
                                             if (fresh_.is_newest(n))
                                                 recents_ = std::move(*r);
                                         }
                                         run_effects();
                                     }));
}

// What quick unlock is doing, or offers, for the chosen database.
void OpenScreen::add_unlock_lines(VNode& s)
{
    const std::string& name = props_.quick_unlock_name;
    if (quick_running_) {
        s.add(h("p").cls("muted unlock-line busy").text_child(fill(OT::unlocking_with, {name})));
        return;
    }
    // The line and the offer below are independent: "failed" shows its message and another try,
    // "cancelled" only another try, "key_cleared" only the line.
    if (auto line = unlock_line(name, outcome_))
        s.add(h("p").cls("muted unlock-line").text_child(*line));
    if (auto offer = key_offer(name, unlock_state_, outcome_)) {
        s.add(h("p")
                  .cls("muted unlock-line")
                  .child(button(*offer).cls("link").handle("click", life_.guard([this](Event&) {
                      // A new try needs both this and the raised count. Without arming,
                      // attempt_now would refuse; without the count, run_effects would see no
                      // change and not ask it.
                      armed_.reset();
                      outcome_.reset();
                      ++attempts_;
                      run_effects();
                  }))));
    }
}

VNode OpenScreen::password_field()
{
    // The node carries no value, so the password does not get into the drawn tree; submit() reads
    // it from the page by the id.
    VNode input = h("input")
                      .id(password_id)
                      .attr("type", show_password_ ? "text" : "password")
                      .attr("autocomplete", "off")
                      .attr("spellcheck", "false")
                      .flag("autofocus", true);
    // The click only flips a flag. The next drawing gives the input with the same id its other
    // type and turns the button's text around.
    VNode show = button(show_password_ ? OT::hide : OT::show)
                     .attr("aria-pressed", show_password_ ? "true" : "false")
                     .title(show_password_ ? OT::hide_title : OT::show_title)
                     .handle("click", life_.guard([this](Event&) {
                         show_password_ = !show_password_;
                         host_.request_render();
                     }));
    return h("div")
        .cls("field")
        .child(h("label").attr("for", password_id).text_child(OT::password))
        .child(h("div").cls("row").child(std::move(input)).child(std::move(show)));
}

VNode OpenScreen::key_file_field()
{
    VNode key_row = h("div").cls("row");
    VNode path = h("span").cls("path").text_child(key_file_label(key_file_));
    // The row shows only the file name, so the full path goes into the tooltip.
    if (key_file_)
        path.attrs.emplace_back("title", *key_file_);
    key_row.add(std::move(path));
    key_row.add(button(OT::choose).handle("click", life_.guard([this](Event&) {
        call<std::optional<std::string>>(host_, "pick_key_file", Json::object(),
                                         life_.guard([this](Outcome<std::optional<std::string>> r) {
                                             if (!r) {
                                                 error_ = r.error();
                                                 return run_effects();
                                             }
                                             // No error and no file leaves the key file and the
                                             // unlock state as they are.
                                             if (*r) {
                                                 key_file_ = **r;
                                                 refresh_unlock_state();
                                             }
                                         }));
    })));
    if (key_file_)
        key_row.add(button(OT::clear).handle("click", life_.guard([this](Event&) {
            key_file_.reset();
            refresh_unlock_state();
        })));
    return h("div").cls("field").child(h("label").text_child(OT::key_file)).child(std::move(key_row));
}

// The question whether quick unlock should be set up for the database just opened.
VNode OpenScreen::question_dialog()
{
    // Zero days selects the text for no schedule; 30, for example, is filled into the other one.
    std::string days =
        check_days_ == 0 ? std::string(OT::no_schedule) : fill(OT::every_days, {std::to_string(check_days_)});
    std::vector<VNode> body;
    body.push_back(h("p").text_child(fill(OT::question, {file_name(*offer_path_), props_.quick_unlock_name, days})));
    body.push_back(h("div")
                       .cls("actions")
                       .child(button(OT::no).handle("click", life_.guard([this](Event&) { answer_question(false); })))
                       .child(button(OT::yes).cls("primary").handle(
                           "click", life_.guard([this](Event&) { answer_question(true); }))));
    // Closing the question by Escape or the backdrop counts as a no, so the opened database is
    // still handed over.
    return question_->render(ModalProps{std::string(OT::question_title),
                                        life_.guard([this] { answer_question(false); }), nullptr, false, false},
                             std::move(body));
}

VNode OpenScreen::unlock_section()
{
    VNode s = h("section").cls("unlock-current");
    s.add(h("h2").text_child(chosen_ ? file_name(*chosen_) : std::string(OT::no_database)));
    if (chosen_)
        s.add(h("p").cls("muted path").text_child(*chosen_));
    add_unlock_lines(s);
    // Being a form, it also submits on Enter in the password field. The browser's own submission
    // would load a new page, so it is prevented.
    VNode form = h("form").handle("submit", life_.guard([this](Event& e) {
        e.prevent_default();
        submit();
    }));
    form.add(password_field());
    form.add(key_file_field());
    if (error_)
        form.add(h("p").role("alert").cls("error").text_child(*error_));
    // Disabled while an open runs or nothing is chosen, matching the two checks at the top of
    // submit().
    form.add(h("button")
                 .attr("type", "submit")
                 .cls("primary")
                 .flag("disabled", opening_ || !chosen_)
                 .text_child(opening_ ? OT::unlocking : OT::unlock));
    s.add(std::move(form));
    if (offer_path_ && question_)
        s.add(question_dialog());
    return s;
}

VNode OpenScreen::recents_section()
{
    VNode list = h("ul").cls("recents");
    for (const auto& db : recents_) {
        const std::string name = file_name(db.path);
        // Click and Enter share this handler. It holds its own path and key file, since a new list
        // may replace the entries it was drawn from.
        auto pick = life_.guard([this, path = db.path, key = db.key_file] { choose(path, key); });
        // Keyed by path, so a row keeps its identity when the list comes back in another order.
        // The tabindex lets the keyboard reach it.
        VNode row = h("li")
                        .keyed(db.path)
                        .attr("tabindex", "0")
                        .cls(chosen_ == db.path ? "selected" : "")
                        .handle("click", [pick](Event&) mutable { pick(); })
                        .handle("keydown", [pick](Event& e) mutable {
                            if (e.key() == "Enter")
                                pick();
                        });
        VNode name_line = h("span").cls("name").text_child(name);
        row.add(std::move(name_line));
        if (db.remote_url)
            row.add(h("span").cls("badge sync").title(*db.remote_url).text_child(OT::syncs));
        // The bdi element keeps the path's writing direction apart from the text around it.
        row.add(h("span").cls("path").child(h("bdi").text_child(db.path)));
        row.add(button(OT::forget_mark)
                    .cls("forget")
                    .attr("aria-label", fill(OT::forget_label, {name}))
                    .title(OT::forget_title)
                    .handle("click", life_.guard([this, path = db.path](Event& e) {
                        // The button lies inside the row, so without this the click would also
                        // choose the database that is being forgotten.
                        e.stop_propagation();
                        forget(path);
                    })));
        list.add(std::move(row));
    }
    return h("section").cls("known").child(h("h3").text_child(OT::databases)).child(std::move(list));
}

VNode OpenScreen::add_database_section()
{
    return h("section")
        .cls("add-database")
        .child(button(OT::add_label).handle("click", life_.guard([this](Event&) {
            call<std::optional<PickedDatabase>>(host_, "pick_database_file", Json::object(),
                                                life_.guard([this](Outcome<std::optional<PickedDatabase>> r) {
                                                    if (!r) {
                                                        error_ = r.error();
                                                        return run_effects();
                                                    }
                                                    // An answer with no file in it, and no error, leaves
                                                    // the current choice alone.
                                                    if (*r)
                                                        choose((*r)->path, (*r)->key_file);
                                                }));
        })))
        .child(button(OT::download).cls("link").handle("click", life_.guard([this](Event&) {
            // Only the flag is set here; download_dialog makes the modal at the next drawing.
            download_open_ = true;
            host_.request_render();
        })))
        .child(button(OT::create).cls("link").handle("click", life_.guard([this](Event&) {
            create_open_ = true;
            host_.request_render();
        })));
}

// Reads the plan unchecked; render() calls it only when there is one.
VNode OpenScreen::daemon_offer()
{
    std::string count = std::to_string(daemon_plan_->databases.size());
    return h("section")
        .cls("import-offer")
        .child(h("p").text_child(fill(OT::daemon_offer, {count, plural(daemon_plan_->databases.size())})))
        .child(button(daemon_plan_->unit_present ? OT::import_and_stop : OT::import_from)
                   .cls("primary")
                   .handle("click", life_.guard([this](Event&) {
                       import_open_ = true;
                       host_.request_render();
                   })));
}

// The modal is made at the first drawing with the flag set and kept over later ones, so its state
// survives them. Its callbacks only clear the flag, and the object goes here at the next drawing,
// not while its own handler runs.
VNode OpenScreen::create_dialog()
{
    if (create_open_ && !create_)
        create_ = std::make_unique<CreateModal>(host_, reporter_, life_.guard([this] {
            create_open_ = false;
            host_.request_render();
        }),
                                                life_.guard([this](Opened result) {
                                                    create_open_ = false;
                                                    host_.request_render();
                                                    // The last step, because opened() may hand over and
                                                    // have this screen replaced.
                                                    opened(result);
                                                }));
    else if (!create_open_)
        create_.reset();
    return create_ ? create_->render() : nothing();
}

// Lives by its flag like the create dialog, but gets its callbacks anew at each drawing and not
// once when it is made.
VNode OpenScreen::download_dialog()
{
    if (download_open_ && !download_)
        download_ = std::make_unique<DownloadModal>(host_, reporter_);
    else if (!download_open_)
        download_.reset();
    if (!download_)
        return nothing();
    DownloadProps props;
    // The modal goes at the next drawing, so its handlers never run on a destroyed modal.
    props.on_close = life_.guard([this] {
        download_open_ = false;
        host_.request_render();
    });
    props.on_downloaded = life_.guard([this](std::string path) { downloaded(std::move(path)); });
    return download_->render(props);
}

VNode OpenScreen::import_dialog()
{
    // The modal gets its own copy of the plan, so it can still be used between imported() clearing
    // the screen's plan and the drawing that drops it.
    if (import_open_ && daemon_plan_ && !import_) {
        ImportModalProps props;
        props.plan = *daemon_plan_;
        props.on_close = life_.guard([this] {
            import_open_ = false;
            host_.request_render();
        });
        props.on_imported = life_.guard([this](std::vector<std::string> paths) { imported(std::move(paths)); });
        // Either a cleared flag or a missing plan ends the dialog.
        import_ = std::make_unique<ImportModal>(host_, reporter_, std::move(props));
    } else if (!import_open_ || !daemon_plan_) {
        import_.reset();
    }
    return import_ ? import_->render() : nothing();
}

VNode OpenScreen::render(const OpenProps& props)
{
    // Compared before the new props are stored, and run_effects is called only on a difference. It
    // asks for a drawing itself, so calling it each time would make every drawing cause the next.
    bool changed = props.may_unlock != props_.may_unlock || props.open_create != props_.open_create ||
                   props.quick_unlock_name != props_.quick_unlock_name;
    props_ = props;
    if (changed)
        run_effects();
    VNode screen = h("section").cls("open");
    screen.add(unlock_section());
    if (!recents_.empty())
        screen.add(recents_section());
    screen.add(add_database_section());
    if (daemon_plan_ && recents_answered_ && recents_.empty())
        screen.add(daemon_offer());
    // Each dialog is made or dropped here, in this order, and shown while it lives.
    VNode dialogs[] = {create_dialog(), download_dialog(), import_dialog()};
    for (VNode& dialog : dialogs)
        if (!is_nothing(dialog))
            screen.add(std::move(dialog));
    return screen;
}

} // namespace tarnwick::ui
