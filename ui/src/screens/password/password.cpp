/*
 * Builds the dialogs that create a database and change its master password, with the strength
 * meter, delayed strength check and passphrase generator they share. Typing in a password field
 * schedules a check, whose answer lands in strength_ and triggers a redraw. Submitting reads the
 * fields through the host, refuses bad input locally, then calls the back end while busy_ blocks a
 * second submit. Passwords are held only in short-lived locals and request arguments, which are
 * wiped once handed over. Handlers that capture a dialog go through its life_.guard, since answers
 * arrive later.
 */
#include "screens/password/password.hpp"

#include "logic/edit.hpp"
#include "logic/format.hpp"
#include "screens/password/texts.hpp"

namespace tarnwick::ui {

namespace PT = password_text;

namespace {

// The setter is stored as given, without a guard of its own, so callers whose setter captures this
// must wrap it in life_.guard first.
VNode check(std::string_view label, bool on, std::function<void(bool)> set)
{
    return h("label").cls("check").child(
        h("input").attr("type", "checkbox").checked(on).handle("change", [set = std::move(set)](Event& e) { set(e.checked()); }))
        .text_child(label);
}

// Sets no value attribute on purpose: the typed secret stays out of the node tree, and callers
// fetch it with read_value under the same id. Switching show changes only the input type.
VNode secret_input(std::string_view id, bool show, bool autofocus = false)
{
    return h("input")
        .id(id)
        .attr("type", show ? "text" : "password")
        .attr("autocomplete", "off")
        .attr("spellcheck", "false")
        .flag("autofocus", autofocus);
}

// The label names what a click will do, while aria-pressed reports the present state: with show
// true the button reads PT::hide and counts as pressed.
VNode show_button(bool show, std::function<void()> flip)
{
    return button(show ? PT::hide : PT::show).attr("aria-pressed", show ? "true" : "false").handle("click", [flip = std::move(flip)](Event&) {
        flip();
    });
}

VNode error_line(const std::optional<std::string>& error)
{
    return error ? h("p").role("alert").cls("error").text_child(*error) : nothing();
}

VNode working(std::string_view text)
{
    return h("p").role("status").cls("muted working").child(h("span").attr("aria-hidden", "true").cls("spinner")).text_child(text);
}

} // namespace

// Gives callers one or two nodes to append: a bar alone when there is no estimate, otherwise a bar
// and a line with label, warning and suggestions.
std::vector<VNode> meter(const std::optional<Strength>& strength)
{
    std::vector<VNode> out;
    if (!strength) {
        out.push_back(h("div").attr("aria-hidden", "true").cls("meter").child(h("span").attr("style", "width: 0")));
        return out;
    }
    // Clamped before use because the label, the level class and the width all derive from it.
    // Score 2 fills (2 + 1) * 20 = 60 percent and a score of 7 is drawn as 4, at 100; score 0
    // still shows 20, unlike the empty bar.
    std::uint64_t s = strength->score > 4 ? 4 : strength->score;
    std::string label(strength_label(s));
    out.push_back(h("div")
                      .role("meter")
                      .attr("aria-valuemin", "0")
                      .attr("aria-valuemax", "4")
                      .attr("aria-valuenow", std::to_string(s))
                      .attr("aria-valuetext", label)
                      .cls("meter level-" + std::to_string(s))
                      .child(h("span").attr("style", "width: " + std::to_string((s + 1) * 20) + "%")));
    VNode line = h("p").cls("muted meter-line").child(h("strong").text_child(label));
    if (strength->warning)
        line.add(text(". " + *strength->warning));
    for (const auto& suggestion : strength->suggestions)
        line.add(h("span").text_child(" " + suggestion));
    out.push_back(std::move(line));
    return out;
}

// --- the debounced strength check ---

StrengthCheck::StrengthCheck(Host& host, std::string input_id, std::function<void(std::optional<Strength>)> on_result)
    : host_(host), input_id_(std::move(input_id)), on_result_(std::move(on_result))
{
}

// A timer still pending would fire for an object that no longer exists, so it is cancelled here.
StrengthCheck::~StrengthCheck()
{
    if (timer_)
        host_.clear_timer(*timer_);
}

// Restarts the delay on each call, so a burst of keystrokes leads to one request, sent delay_ms
// after the last. The generation number ties a later answer to the call that asked for it.
void StrengthCheck::schedule(std::string name)
{
    std::uint64_t generation = ++generation_;
    if (timer_)
        host_.clear_timer(*timer_);
    timer_ = host_.set_timeout(delay_ms, life_.guard([this, generation, name] {
        // The timer has fired, so its handle is dropped before anything else; otherwise the next
        // schedule() or the destructor would clear a spent handle.
        timer_.reset();
        run(generation, name);
    }));
}

// Reads the password only now, after the delay, so no copy of it waits in the timer's closure; the
// name is not secret and is captured there.
void StrengthCheck::run(std::uint64_t generation, const std::string& name)
{
    std::string password = host_.read_value(input_id_);
    // An empty field needs no request: reporting no estimate empties the meter at once. An earlier
    // answer still on its way is dropped, because schedule() has already raised generation_.
    if (password.empty())
        return on_result_(std::nullopt);
    Json args = Json::object({{"password", password}, {"name", name}});
    wipe(password);
    call<Strength>(host_, "password_strength", args, life_.guard([this, generation](Outcome<Strength> r) {
        // Answers may arrive out of order. If request 1 returns after schedule() has made
        // generation_ 2, then 1 != 2 and it is ignored. A failed request is ignored as well,
        // leaving the last estimate on show.
        if (r && generation == generation_)
            on_result_(*r);
    }));
    args.wipe_texts();
}

// --- the passphrase generator ---

VNode PassphraseGenerator::render(std::function<void(std::string)> on_phrase, std::function<void(std::string)> on_error)
{
    auto redraw = [this] { host_.request_render(); };
    VNode row = h("div").cls("row");
    row.add(h("label").text_child(PT::words).child(
        h("input")
            .attr("type", "number")
            .attr("min", std::to_string(min_words))
            .attr("max", std::to_string(max_words))
            .attr("value", std::to_string(spec_.words))
            .handle("input", life_.guard([this, redraw](Event& e) {
                // Text that yields no number leaves spec_.words as it was and skips the redraw.
                if (auto n = parse_clamped(e.value(), min_words, max_words)) {
                    spec_.words = *n;
                    redraw();
                }
            }))));
    row.add(h("label").text_child(PT::between).child(
        h("input").attr("type", "text").attr("maxlength", "8").attr("size", "3").attr("value", spec_.separator).handle(
            "input", life_.guard([this, redraw](Event& e) {
                spec_.separator = e.value();
                redraw();
            }))));
    row.add(check(PT::capitals, spec_.capitalise, life_.guard([this, redraw](bool on) {
        spec_.capitalise = on;
        redraw();
    })));
    row.add(check(PT::digit, spec_.digit, life_.guard([this, redraw](bool on) {
        spec_.digit = on;
        redraw();
    })));
    VNode make = h("div").cls("row").child(button(PT::make).handle("click", life_.guard([this, on_phrase, on_error](Event&) {
        call<std::string>(host_, "generate_passphrase", Json::object({{"spec", to_json(spec_)}}),
                          life_.guard([on_phrase, on_error](Outcome<std::string> r) {
                              if (!r)
                                  return on_error(r.error());
                              // Passes a copy, since the callback takes its string by value. The
                              // wipe that follows clears this original, and both dialogs wipe the
                              // copy they receive.
                              on_phrase(*r);
                              wipe(*r);
                          }));
    })));
    make.add(h("span").cls("muted").text_child(fill(PT::about_bits, {std::to_string(bits(spec_))})));
    return h("details")
        .cls("field disclosure passphrase-generator")
        .child(h("summary").text_child(PT::passphrase_generator))
        .child(std::move(row))
        .child(std::move(make));
}

// --- the new-database modal ---

CreateModal::CreateModal(Host& host, MenuReporter* reporter, std::function<void()> on_close,
                         std::function<void(Opened)> on_created)
    : host_(host), modal_(host, reporter), on_close_(std::move(on_close)), on_created_(std::move(on_created)),
      strength_check_(host, std::string(password_id), life_.guard([this](std::optional<Strength> s) {
                          // An empty value is meaningful here: it resets the meter and hides the
                          // weak-password consent box.
                          strength_ = std::move(s);
                          host_.request_render();
                      })),
      generator_(host), remote_form_(host)
{
}

// Emptying the fields here covers every way the dialog can go away, including a cancel, which only
// calls on_close_.
CreateModal::~CreateModal()
{
    clear_fields();
}

void CreateModal::clear_fields()
{
    host_.set_value(password_id, "");
    host_.set_value(again_id, "");
}

// Runs in two requests: a fresh strength estimate, then the creation itself. The estimate is asked
// for again because strength_ comes from a delayed check and may lag behind what is in the field.
void CreateModal::submit()
{
    if (busy_)
        return;
    std::string password = host_.read_value(password_id), again = host_.read_value(again_id);
    // Assigned whatever the outcome, so an error from an earlier attempt disappears once the input
    // is acceptable.
    error_ = create_refusal(name_, password, again, understood_);
    wipe(again);
    if (error_) {
        wipe(password);
        return host_.request_render();
    }
    // Stays set across both requests; each path that ends the attempt must reset it, or the check
    // at the top would refuse all further submits.
    busy_ = true;
    Json strength_args = Json::object({{"password", password}, {"name", name_}});
    wipe(password);
    call<Strength>(host_, "password_strength", strength_args, life_.guard([this](Outcome<Strength> s) {
        const bool weak = s && is_weak(s->score);
        // The consent box is drawn only for a weak estimate, so a first attempt with a weak
        // password normally stops here and the user has to tick it and submit again.
        if (weak && !weak_ok_) {
            busy_ = false;
            error_ = std::string(PT::weak_refused);
            return host_.request_render();
        }
        // Read again: the field is the one truth, and no copy waited in memory meanwhile.
        std::string password = host_.read_value(password_id);
        Json args = Json::object({{"name", name_}, {"password", password}, {"key_file", use_key_file_}});
        wipe(password);
        call<std::optional<Opened>>(host_, "create_database", args, life_.guard([this](Outcome<std::optional<Opened>> r) {
            busy_ = false;
            if (!r) {
                error_ = r.error();
            } else if (*r) {
                // Three outcomes meet in this handler: an error is shown, a database empties the
                // fields and moves the dialog to its second step, and a success without a value
                // just returns to the form with the input intact.
                clear_fields();
                created_ = std::make_pair(**r, use_key_file_);
            }
            host_.request_render();
        }));
        args.wipe_texts();
        host_.request_render();
    }));
    strength_args.wipe_texts();
    host_.request_render();
}

// Sends the sync settings for the database just created. Without a created database, or one whose
// status has no path, there is nothing to attach them to and the call does nothing.
void CreateModal::configure(const RemoteEntry& entry)
{
    if (!created_ || !created_->first.status.path)
        return;
    busy_ = true;
    error_.reset();
    // A password missing from the entry is sent as a default-constructed Json value, so the key is
    // present either way.
    Json args = Json::object({{"path", *created_->first.status.path},
                              {"remote_url", entry.url},
                              {"username", entry.username},
                              {"password", entry.password ? Json(*entry.password) : Json()}});
    call<Nothing>(host_, "sync_configure", args, life_.guard([this](Outcome<Nothing> r) {
        // On failure sync_step_ stays at Form, so the form remains with the error beneath it and
        // the user can retry or skip.
        busy_ = false;
        if (!r)
            error_ = r.error();
        else
            sync_step_ = SyncStep::SetUp;
        host_.request_render();
    }));
    args.wipe_texts();
    host_.request_render();
}

// Both the done button and the modal's own close lead here in the second step. The database may
// have been closed since it was created, so its status is asked for first: only an open one is
// passed to on_created_, while a closed one or a failed query ends in on_close_.
void CreateModal::finish()
{
    if (!created_) {
        // Called through a local copy so that the callable outlives the call even if it destroys
        // this dialog, and on_close_ with it.
        if (auto done = on_close_)
            done();
        return;
    }
    call<VaultStatus>(host_, "vault_status", Json::object(), life_.guard([this](Outcome<VaultStatus> r) {
        if (r && r->open) {
            if (auto done = on_created_)
                done(created_->first);
        } else if (auto done = on_close_) {
            done();
        }
    }));
}

// Rebuilds the whole form from the members on each render. The two password inputs are the
// exception: their text lives in the host, so no handler here copies it into a member.
VNode CreateModal::first_step()
{
    VNode form = h("form").handle("submit", life_.guard([this](Event& e) {
        e.prevent_default();
        submit();
    }));
    form.add(h("div")
                 .cls("field")
                 .child(h("label").attr("for", name_id).text_child(PT::name))
                 .child(h("input")
                            .id(name_id)
                            .attr("type", "text")
                            .attr("autocomplete", "off")
                            .attr("spellcheck", "false")
                            .flag("autofocus", true)
                            .attr("value", name_)
                            .handle("input", life_.guard([this](Event& e) {
                                name_ = e.value();
                                // The name is an input to the estimate, so changing it calls for a
                                // new check even though the password is the same.
                                strength_check_.schedule(name_);
                                host_.request_render();
                            }))));
    VNode password = h("div").cls("field").child(h("label").attr("for", password_id).text_child(PT::password));
    password.add(h("div")
                     .cls("row")
                     .child(secret_input(password_id, show_).handle("input", life_.guard([this](Event&) {
                         // Consent to a weak password holds for the text it was given for; any
                         // edit withdraws it.
                         weak_ok_ = false;
                         strength_check_.schedule(name_);
                         host_.request_render();
                     })))
                     .child(show_button(show_, life_.guard([this] {
                         show_ = !show_;
                         host_.request_render();
                     }))));
    for (auto& m : meter(strength_))
        password.add(std::move(m));
    form.add(std::move(password));
    form.add(h("div").cls("field").child(h("label").attr("for", again_id).text_child(PT::again)).child(secret_input(again_id, show_)));
    form.add(generator_.render(life_.guard([this](std::string phrase) {
                                   // Fills both fields so the repeat check passes without
                                   // retyping, then wipes the local copy. The steps after that
                                   // match a manual edit: consent is withdrawn and a new check
                                   // scheduled. The phrase is also made visible, since the user
                                   // has not seen it yet.
                                   host_.set_value(password_id, phrase);
                                   host_.set_value(again_id, phrase);
                                   wipe(phrase);
                                   show_ = true;
                                   weak_ok_ = false;
                                   error_.reset();
                                   strength_check_.schedule(name_);
                                   host_.request_render();
                               }),
                               life_.guard([this](std::string e) {
                                   error_ = std::move(e);
                                   host_.request_render();
                               })));
    VNode key = h("div").cls("field").child(check(PT::key_file, use_key_file_, life_.guard([this](bool on) {
        use_key_file_ = on;
        host_.request_render();
    })));
    if (use_key_file_)
        key.add(h("p").cls("muted").text_child(PT::key_file_note));
    form.add(std::move(key));
    // Tied to the last estimate: the box vanishes once a stronger password is rated, or when the
    // field is emptied and strength_ is reset.
    if (strength_ && is_weak(strength_->score))
        form.add(h("div").cls("field").child(check(PT::weak_ok, weak_ok_, life_.guard([this](bool on) {
            weak_ok_ = on;
            host_.request_render();
        }))));
    form.add(h("div").cls("field").child(check(PT::understood, understood_, life_.guard([this](bool on) {
        understood_ = on;
        host_.request_render();
    }))));
    form.add(error_line(error_));
    // The cancel handler captures its own copy of on_close_, not this, so it needs no guard and
    // does not depend on the dialog while it runs.
    form.add(h("div")
                 .cls("actions")
                 .child(button(PT::cancel).handle("click", [done = on_close_](Event&) {
                     if (done)
                         done();
                 }))
                 .child(h("button").attr("type", "submit").cls("primary").flag("disabled", busy_).text_child(busy_ ? PT::creating : PT::create)));
    if (busy_)
        form.add(working(PT::making_key));
    std::vector<VNode> body;
    body.push_back(std::move(form));
    return modal_.render(ModalProps{std::string(PT::create_title), on_close_, nullptr, false, false}, std::move(body));
}

// The database already exists at this point, so nothing here can undo it: skipping sync or a
// failed setup only changes what is shown, and both exits go through finish().
VNode CreateModal::second_step()
{
    std::vector<VNode> body;
    body.push_back(h("h3").text_child(PT::sync));
    body.push_back(h("p").cls("muted").text_child(PT::sync_intro));
    switch (sync_step_) {
    case SyncStep::Form: {
        RemoteFormProps p;
        // busy_ and error_ are shared with the first step; its last request has reset busy_ before
        // this step is drawn.
        p.busy = busy_;
        p.submit_label = std::string(PT::save_and_sync);
        p.cancel_label = std::string(PT::skip);
        p.on_submit = life_.guard([this](const RemoteEntry& e) { configure(e); });
        p.on_cancel = life_.guard([this] {
            sync_step_ = SyncStep::Skipped;
            host_.request_render();
        });
        body.push_back(remote_form_.render(p));
        break;
    }
    case SyncStep::SetUp: body.push_back(h("p").role("status").text_child(PT::sync_set_up)); break;
    case SyncStep::Skipped: body.push_back(h("p").cls("muted").text_child(PT::sync_later)); break;
    }
    body.push_back(error_line(error_));
    body.push_back(h("div").cls("actions").child(
        button(PT::done).cls("primary").handle("click", life_.guard([this](Event&) { finish(); }))));
    return modal_.render(ModalProps{std::string(PT::nearly_done), life_.guard([this] { finish(); }), nullptr, false, false},
                         std::move(body));
}

VNode CreateModal::render()
{
    return created_ ? second_step() : first_step();
}

// --- the password change ---

ChangePasswordModal::ChangePasswordModal(Host& host, MenuReporter* reporter, ChangePasswordProps props)
    : host_(host), modal_(host, reporter), props_(std::move(props)),
      strength_check_(host, std::string(new_id), life_.guard([this](std::optional<Strength> s) {
                          // Kept for the meter and the weak-password note; unlike in the creation
                          // dialog, the estimate never blocks a submit here.
                          strength_ = std::move(s);
                          host_.request_render();
                      })),
      generator_(host)
{
}

// Covers the case where the owner drops the dialog without going through close().
ChangePasswordModal::~ChangePasswordModal()
{
    clear_fields();
}

void ChangePasswordModal::clear_fields()
{
    for (auto id : {old_id, new_id, again_id})
        host_.set_value(id, "");
}

// Empties the fields before calling out, because on_close may destroy this dialog. The callback is
// copied first for the same reason.
void ChangePasswordModal::close()
{
    clear_fields();
    if (auto done = props_.on_close)
        done();
}

// Checks the three fields locally, sends one change request and, after success, tries a sync.
// busy_ covers the change only, so the success message does not wait for the sync.
void ChangePasswordModal::submit()
{
    if (busy_)
        return;
    std::string current = host_.read_value(old_id), fresh = host_.read_value(new_id), again = host_.read_value(again_id);
    error_ = refusal(current, fresh, again);
    wipe(again);
    // The repeat is no longer needed once compared, so it is wiped first; the other two are wiped
    // here on refusal, or below once they are in the request.
    if (error_) {
        wipe(current);
        wipe(fresh);
        return host_.request_render();
    }
    busy_ = true;
    Json args = Json::object({{"path", props_.path}, {"old", current}, {"new", fresh}});
    wipe(current);
    wipe(fresh);
    call<Json>(host_, "change_password", args, life_.guard([this](Outcome<Json> r) {
        busy_ = false;
        if (!r) {
            error_ = r.error();
            return host_.request_render();
        }
        // Only a literal true counts as changed. Any other successful reply leaves the form and
        // its fields as they were, with no error set.
        if (!(r->is_bool() && r->as_bool()))
            return host_.request_render();
        // Order matters for the user: the change is complete and shown before the sync starts, so
        // a sync problem cannot make it look as if the password had not changed.
        clear_fields();
        done_ = true;
        host_.request_render();
        call<std::optional<SyncStatus>>(host_, "sync_status", Json::object(), life_.guard([this](Outcome<std::optional<SyncStatus>> s) {
            // With no sync status, or a failed query, sync_line_ stays empty and render() shows
            // its fallback text.
            if (!s || !*s)
                return;
            call<SyncStatus>(host_, "sync_once", path_args(props_.path), life_.guard([this](Outcome<SyncStatus> once) {
                // Success and failure both become text in sync_line_, not error_, because the
                // password change itself has succeeded.
                sync_line_ = once ? sync_line(*once) : fill(PT::sync_failed, {once.error()});
                host_.request_render();
            }));
        }));
    }));
    args.wipe_texts();
    host_.request_render();
}

// done_ picks the view: a closing message with the sync result once the change is through, the
// form until then.
VNode ChangePasswordModal::render()
{
    std::vector<VNode> body;
    auto on_close = life_.guard([this] { close(); });
    if (done_) {
        body.push_back(h("p").role("status").text_child(PT::changed));
        // The line changes as answers arrive: first the key-file or not-synced text chosen by
        // props_.key_file, then sync_line_ once the sync attempt has returned.
        body.push_back(h("p").role("status").cls("muted").text_child(
            sync_line_ ? *sync_line_ : std::string(props_.key_file ? PT::key_file_unchanged : PT::not_synced)));
        body.push_back(h("div").cls("actions").child(button(PT::done).cls("primary").handle("click", [on_close](Event&) mutable {
            on_close();
        })));
        return modal_.render(ModalProps{std::string(PT::change_title), on_close, nullptr, false, false}, std::move(body));
    }
    VNode form = h("form").handle("submit", life_.guard([this](Event& e) {
        e.prevent_default();
        submit();
    }));
    form.add(h("div").cls("field").child(h("label").attr("for", old_id).text_child(PT::current)).child(secret_input(old_id, show_, true)));
    VNode fresh = h("div").cls("field").child(h("label").attr("for", new_id).text_child(PT::new_password));
    // No name is at hand in this dialog, so the estimate is requested with an empty one.
    fresh.add(h("div")
                  .cls("row")
                  .child(secret_input(new_id, show_).handle("input", life_.guard([this](Event&) { strength_check_.schedule(""); })))
                  .child(show_button(show_, life_.guard([this] {
                      show_ = !show_;
                      host_.request_render();
                  }))));
    for (auto& m : meter(strength_))
        fresh.add(std::move(m));
    // Advice only: no consent box follows and submit() does not look at strength_.
    if (strength_ && is_weak(strength_->score))
        fresh.add(h("p").cls("muted").text_child(PT::weak_note));
    form.add(std::move(fresh));
    form.add(h("div").cls("field").child(h("label").attr("for", again_id).text_child(PT::new_again)).child(secret_input(again_id, show_)));
    // The phrase goes into the new and the repeat field; the current password must still be typed
    // by hand.
    form.add(generator_.render(life_.guard([this](std::string phrase) {
                                   host_.set_value(new_id, phrase);
                                   host_.set_value(again_id, phrase);
                                   wipe(phrase);
                                   show_ = true;
                                   error_.reset();
                                   strength_check_.schedule("");
                                   host_.request_render();
                               }),
                               life_.guard([this](std::string e) {
                                   error_ = std::move(e);
                                   host_.request_render();
                               })));
    form.add(h("p").cls("muted").text_child(PT::change_note));
    if (props_.key_file)
        form.add(h("p").cls("muted").text_child(PT::key_file_stays));
    // Shows local refusals, generator failures and back-end errors alike, since all of them write
    // to error_.
    form.add(error_line(error_));
    form.add(h("div")
                 .cls("actions")
                 .child(button(PT::cancel).handle("click", [on_close](Event&) mutable { on_close(); }))
                 .child(h("button").attr("type", "submit").cls("primary").flag("disabled", busy_).text_child(busy_ ? PT::changing : PT::change)));
    if (busy_)
        form.add(working(PT::change_working));
    body.push_back(std::move(form));
    return modal_.render(ModalProps{std::string(PT::change_title), on_close, nullptr, false, false}, std::move(body));
}

} // namespace tarnwick::ui
