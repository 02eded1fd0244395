/*
 * Creates a database in two steps within one dialog. The first step collects name, password and
 * options; submit checks them, has the strength estimated and then sends create_database. A result
 * stored in created_ is what moves render on to the second step, where a sync server can be set up
 * or skipped. Leaving that step goes through finish, which tells the owner through one of two
 * callbacks whether there is an open database to take over. error_ and busy_ are shared by both
 * steps, and passwords are kept in the host's fields rather than in members.
 */
#include "screens/password/create_modal.hpp"

#include "logic/wipe.hpp"
#include "screens/form/form_parts.hpp"
#include "screens/password/meter.hpp"
#include "screens/password/secret_input.hpp"
#include "screens/password/texts.hpp"

namespace tarnwick::ui {

namespace PT = password_text;

// life_.guard is already called while the members are being initialised, so life_ has to be
// declared ahead of strength_check_ in the class.
CreateModal::CreateModal(Host& host, MenuReporter* reporter, std::function<void()> on_close,
                         std::function<void(Opened)> on_created)
    : host_(host), modal_(host, reporter), on_close_(std::move(on_close)), on_created_(std::move(on_created)),
      strength_check_(host, std::string(password_id), life_.guard([this](std::optional<Strength> s) {
          strength_ = std::move(s);
          host_.request_render();
      })),
      generator_(host), remote_form_(host)
{
}

CreateModal::~CreateModal()
{
    clear_fields();
}

void CreateModal::clear_fields()
{
    host_.set_value(password_id, "");
    host_.set_value(again_id, "");
}

// Two requests run in a row, the strength estimate and then the creation. busy_ stays set across
// both and is released at the weak-password refusal or when create_database answers, so a second
// submit in between does nothing.
void CreateModal::submit()
{
    if (busy_)
        return;
    std::string password = host_.read_value(password_id), again = host_.read_value(again_id);
    error_ = create_refusal(name_, password, again, understood_);
    wipe(again);
    if (error_) {
        wipe(password);
        return host_.request_render();
    }
    busy_ = true;
    Json strength_args = Json::object({{"password", password}, {"name", name_}});
    wipe(password);
    // Asks for a new estimate instead of using strength_, which comes from a scheduled check and
    // may still describe earlier typing.
    call<Strength>(host_, "password_strength", strength_args, life_.guard([this](Outcome<Strength> s) {
        // If the estimate itself fails, weak is false and the creation goes ahead. A weak score
        // stops it only without the consent in weak_ok_.
        const bool weak = s && is_weak(s->score);
        if (weak && !weak_ok_) {
            busy_ = false;
            error_ = std::string(PT::weak_refused);
            return host_.request_render();
        }
        // Read again: the field is the one truth, and no copy waited in memory meanwhile.
        std::string password = host_.read_value(password_id);
        Json args = Json::object({{"name", name_}, {"password", password}, {"key_file", use_key_file_}});
        wipe(password);
        call<std::optional<Opened>>(host_, "create_database", args,
                                    life_.guard([this](Outcome<std::optional<Opened>> r) {
                                        // There are three outcomes: an error is shown, an empty
                                        // result leaves the form as it was without a message, and
                                        // a database fills created_. The fields are emptied only
                                        // in the last case, so after an error the user need not
                                        // type everything again.
                                        busy_ = false;
                                        if (!r) {
                                            error_ = r.error();
                                        } else if (*r) {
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

// Needs a created database with a path, since the path tells sync_configure which database is
// meant; otherwise it does nothing. On failure sync_step_ stays at Form, so the error appears
// under the form and the user can submit again.
void CreateModal::configure(const RemoteEntry& entry)
{
    if (!created_ || !created_->first.status.path)
        return;
    busy_ = true;
    error_.reset();
    Json args = Json::object({{"path", *created_->first.status.path},
                              {"remote_url", entry.url},
                              {"username", entry.username},
                              {"password", entry.password ? Json(*entry.password) : Json()}});
    // A missing password is sent as a null value, which keeps it distinct from an empty text.
    call<Nothing>(host_, "sync_configure", args, life_.guard([this](Outcome<Nothing> r) {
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

// The database may have been closed while the second step was on screen, so its state is asked for
// before it is handed on. Only a status that says open leads to on_created_; a closed database or
// a failed request ends in on_close_, as does a call before anything was created.
void CreateModal::finish()
{
    if (!created_) {
        if (auto done = on_close_)
            done();
        return;
    }
    call<VaultStatus>(host_, "vault_status", Json::object(), life_.guard([this](Outcome<VaultStatus> r) {
        if (r && r->open) {
            // Calling a copy keeps the function alive even if the owner destroys this dialog
            // during the call.
            if (auto done = on_created_)
                done(created_->first);
        } else if (auto done = on_close_) {
            done();
        }
    }));
}

VNode CreateModal::name_field()
{
    VNode input = h("input")
                      .id(name_id)
                      .attr("type", "text")
                      .attr("autocomplete", "off")
                      .attr("spellcheck", "false")
                      .flag("autofocus", true)
                      .attr("value", name_)
                      .handle("input", life_.guard([this](Event& e) {
                          // Unlike the passwords, the name is kept in a member. It is also an
                          // input to the estimate, so editing it schedules a new one although the
                          // password is unchanged.
                          name_ = e.value();
                          strength_check_.schedule(name_);
                          host_.request_render();
                      }));
    return h("div").cls("field").child(label_for(name_id, PT::name)).child(std::move(input));
}

VNode CreateModal::password_field()
{
    VNode input = secret_input(password_id, show_).handle("input", life_.guard([this](Event&) {
        // Consent to a weak password holds only for the text it was given for. Ticking the box and
        // then typing one more character clears it again.
        weak_ok_ = false;
        strength_check_.schedule(name_);
        host_.request_render();
    }));
    VNode show = show_button(show_, life_.guard([this] {
        show_ = !show_;
        host_.request_render();
    }));
    VNode password = h("div").cls("field").child(label_for(password_id, PT::password));
    password.add(h("div").cls("row").child(std::move(input)).child(std::move(show)));
    for (auto& m : meter(strength_))
        password.add(std::move(m));
    return password;
}

VNode CreateModal::phrase_generator()
{
    // Filling the fields from code has to do what typing does: withdraw the weak-password consent
    // and schedule an estimate. The phrase is also shown, since the user has not seen it before,
    // and the local copy is wiped once both fields have it.
    return generator_.render(life_.guard([this](std::string phrase) {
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
                             }));
}

// The key file, the weak-password consent (while the estimate calls it weak) and the warning
// that a lost password cannot be recovered.
std::vector<VNode> CreateModal::options()
{
    VNode key = h("div").cls("field").child(check_box(PT::key_file, use_key_file_, life_.guard([this](bool on) {
        use_key_file_ = on;
        host_.request_render();
    })));
    if (use_key_file_)
        key.add(h("p").cls("muted").text_child(PT::key_file_note));
    // The box appears only once an estimate has arrived and is weak. Until then, submit's own
    // estimate can still refuse the password, and the consent can be given when the box shows up.
    VNode weak = nothing();
    if (strength_ && is_weak(strength_->score))
        weak = h("div").cls("field").child(check_box(PT::weak_ok, weak_ok_, life_.guard([this](bool on) {
            weak_ok_ = on;
            host_.request_render();
        })));
    VNode understood = h("div").cls("field").child(check_box(PT::understood, understood_, life_.guard([this](bool on) {
        understood_ = on;
        host_.request_render();
    })));
    std::vector<VNode> out;
    out.push_back(std::move(key));
    if (!is_nothing(weak))
        out.push_back(std::move(weak));
    out.push_back(std::move(understood));
    return out;
}
VNode CreateModal::first_step()
{
    VNode form = h("form").handle("submit", life_.guard([this](Event& e) {
        e.prevent_default();
        submit();
    }));
    form.add(name_field());
    form.add(password_field());
    form.add(h("div").cls("field").child(label_for(again_id, PT::again)).child(secret_input(again_id, show_)));
    form.add(phrase_generator());
    for (auto& option : options())
        form.add(std::move(option));
    form.add(error_line(error_));
    form.add(h("div")
                 .cls("actions")
                 .child(button(PT::cancel)
                            .handle("click",
                                    [done = on_close_](Event&) {
                                        if (done)
                                            done();
                                    }))
                 .child(submit_button(busy_ ? PT::creating : PT::create).cls("primary").flag("disabled", busy_)));
    if (busy_)
        form.add(working_line(PT::making_key));
    std::vector<VNode> body;
    body.push_back(std::move(form));
    return modal_.render(ModalProps{std::string(PT::create_title), on_close_, nullptr, false, false}, std::move(body));
}

VNode CreateModal::second_step()
{
    std::vector<VNode> body;
    body.push_back(h("h3").text_child(PT::sync));
    body.push_back(h("p").cls("muted").text_child(PT::sync_intro));
    // Form is left either for SetUp, when configure succeeds, or for Skipped, through the form's
    // cancel button. Neither of those two leads back to Form here.
    switch (sync_step_) {
    case SyncStep::Form: {
        RemoteFormProps p;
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
    case SyncStep::SetUp:
        body.push_back(h("p").role("status").text_child(PT::sync_set_up));
        break;
    case SyncStep::Skipped:
        body.push_back(h("p").cls("muted").text_child(PT::sync_later));
        break;
    }
    body.push_back(error_line(error_));
    // Done is offered in all three states, so pressing it with the form still open simply leaves
    // sync unconfigured.
    body.push_back(h("div").cls("actions").child(
        button(PT::done).cls("primary").handle("click", life_.guard([this](Event&) { finish(); }))));
    // Dismissing the dialog also goes through finish, not straight to on_close_: the database
    // exists by now, and the owner must still receive it if it is open.
    return modal_.render(
        ModalProps{std::string(PT::nearly_done), life_.guard([this] { finish(); }), nullptr, false, false},
        std::move(body));
}

VNode CreateModal::render()
{
    // created_ alone decides the step and is not reset here, so after a successful creation the
    // first form does not come back in this dialog.
    return created_ ? second_step() : first_step();
}

}  // namespace tarnwick::ui
