/*
 * Runs a master-password change as a dialog with two views. The typed passwords stay in the host's
 * input fields, addressed by id; submit reads them, lets refusal judge them and sends
 * change_password, while busy_ keeps a second request out. Success empties the fields and sets
 * done_, which makes render switch to the closing view. Only then is a sync tried, so its result
 * can change no more than one line there. Local copies of the passwords are wiped once they have
 * been used.
 */
#include "screens/password/change_password_modal.hpp"

#include "logic/format.hpp"
#include "logic/wipe.hpp"
#include "screens/form/form_parts.hpp"
#include "screens/password/meter.hpp"
#include "screens/password/secret_input.hpp"
#include "screens/password/texts.hpp"

namespace tarnwick::ui {

namespace PT = password_text;

// strength_check_ receives a callback made by life_.guard, so life_ has to be constructed before
// it. The order of the members in the class ensures that, not the order of this list.
ChangePasswordModal::ChangePasswordModal(Host& host, MenuReporter* reporter, ChangePasswordProps props)
    : host_(host), modal_(host, reporter), props_(std::move(props)),
      strength_check_(host, std::string(new_id), life_.guard([this](std::optional<Strength> s) {
          strength_ = std::move(s);
          host_.request_render();
      })),
      generator_(host)
{
}

ChangePasswordModal::~ChangePasswordModal()
{
    clear_fields();
}

void ChangePasswordModal::clear_fields()
{
    for (auto id : {old_id, new_id, again_id})
        host_.set_value(id, "");
}

void ChangePasswordModal::close()
{
    clear_fields();
    // The callback is copied before the call because the owner may destroy this dialog, and props_
    // with it, from inside. No member may be touched after done().
    if (auto done = props_.on_close)
        done();
}

void ChangePasswordModal::submit()
{
    if (busy_)
        return;
    std::string current = host_.read_value(old_id), fresh = host_.read_value(new_id),
                again = host_.read_value(again_id);
    error_ = refusal(current, fresh, again);
    wipe(again);
    if (error_) {
        wipe(current);
        wipe(fresh);
        return host_.request_render();
    }
    busy_ = true;
    Json args = Json::object({{"path", props_.path}, {"old", current}, {"new", fresh}});
    // args holds its own copies by now, so the locals can go. The copies in args have to last
    // until the request has been made and are wiped right after it.
    wipe(current);
    wipe(fresh);
    call<Json>(host_, "change_password", args, life_.guard([this](Outcome<Json> r) {
        busy_ = false;
        if (!r) {
            error_ = r.error();
            return host_.request_render();
        }
        // An answer other than true counts as neither success nor error: the form stays, with its
        // fields untouched and no message.
        if (!(r->is_bool() && r->as_bool()))
            return host_.request_render();
        clear_fields();
        done_ = true;
        host_.request_render();
        // The password is already changed at this point. A failed status request or an absent
        // status therefore just ends the chain, and done_view keeps its default line; a failing
        // sync_once is reported in that line but leaves done_ set.
        call<std::optional<SyncStatus>>(
            host_, "sync_status", Json::object(), life_.guard([this](Outcome<std::optional<SyncStatus>> s) {
                if (!s || !*s)
                    return;
                call<SyncStatus>(host_, "sync_once", path_args(props_.path),
                                 life_.guard([this](Outcome<SyncStatus> once) {
                                     sync_line_ = once ? sync_line(*once) : fill(PT::sync_failed, {once.error()});
                                     host_.request_render();
                                 }));
            }));
    }));
    args.wipe_texts();
    host_.request_render();
}

VNode ChangePasswordModal::done_view()
{
    auto on_close = life_.guard([this] { close(); });
    std::vector<VNode> body;
    body.push_back(h("p").role("status").text_child(PT::changed));
    body.push_back(h("p").role("status").cls("muted").text_child(
        sync_line_ ? *sync_line_ : std::string(props_.key_file ? PT::key_file_unchanged : PT::not_synced)));
    body.push_back(h("div").cls("actions").child(
        button(PT::done).cls("primary").handle("click", [on_close](Event&) mutable { on_close(); })));
    return modal_.render(ModalProps{std::string(PT::change_title), on_close, nullptr, false, false}, std::move(body));
}

VNode ChangePasswordModal::new_password_field()
{
    VNode input =
        secret_input(new_id, show_).handle("input", life_.guard([this](Event&) { strength_check_.schedule(""); }));
    // show_ is a single switch for all three password fields, because render passes it to the
    // other two as well.
    VNode show = show_button(show_, life_.guard([this] {
        show_ = !show_;
        host_.request_render();
    }));
    VNode fresh = h("div").cls("field").child(label_for(new_id, PT::new_password));
    fresh.add(h("div").cls("row").child(std::move(input)).child(std::move(show)));
    for (auto& m : meter(strength_))
        fresh.add(std::move(m));
    // This is advice only: submit does not consult strength_.
    if (strength_ && is_weak(strength_->score))
        fresh.add(h("p").cls("muted").text_child(PT::weak_note));
    return fresh;
}

VNode ChangePasswordModal::render()
{
    if (done_)
        return done_view();
    auto on_close = life_.guard([this] { close(); });
    VNode form = h("form").handle("submit", life_.guard([this](Event& e) {
        e.prevent_default();
        submit();
    }));
    form.add(h("div").cls("field").child(label_for(old_id, PT::current)).child(secret_input(old_id, show_, true)));
    form.add(new_password_field());
    form.add(h("div").cls("field").child(label_for(again_id, PT::new_again)).child(secret_input(again_id, show_)));
    // A generated phrase goes into both new fields, so they match without typing, and is made
    // visible so that the user can read it. An earlier error is dropped because it was about the
    // replaced text.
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
    form.add(error_line(error_));
    form.add(h("div")
                 .cls("actions")
                 .child(button(PT::cancel).handle("click", [on_close](Event&) mutable { on_close(); }))
                 .child(submit_button(busy_ ? PT::changing : PT::change).cls("primary").flag("disabled", busy_)));
    if (busy_)
        form.add(working_line(PT::change_working));
    std::vector<VNode> body;
    body.push_back(std::move(form));
    return modal_.render(ModalProps{std::string(PT::change_title), on_close, nullptr, false, false}, std::move(body));
}

}  // namespace tarnwick::ui
