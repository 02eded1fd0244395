/*
 * Collects a remote's address, user name and password, checks them and hands them to the owner
 * through on_submit. The typed texts stay in the page's inputs: render fills them from a draft,
 * and submit reads them back, so redrawing does not need their contents. A stored password keeps
 * its field locked until the change button is pressed, and submit then leaves the password out of
 * the entry. Messages are kept as members and appear at the next drawing.
 */
#include "screens/sync/remote_form.hpp"

#include "logic/wipe.hpp"
#include "logic/format.hpp"
#include "logic/sync_words.hpp"
#include "screens/sync/texts.hpp"

namespace tarnwick::ui {

namespace RT = remote_text;

// Each copy of an entry wipes its own password. Declaring this destructor also means that moving
// an entry copies it, so the source still holds a password to wipe.
RemoteEntry::~RemoteEntry()
{
    if (password)
        wipe(*password);
}

RemoteForm::~RemoteForm()
{
    host_.set_value(password_id, "");
}

void RemoteForm::submit(const RemoteFormProps& props)
{
    RemoteEntry entry;
    entry.url = std::string(trim(host_.read_value(url_id)));
    entry.username = std::string(trim(host_.read_value(user_id)));
    // The same test as in render: while the field is drawn disabled, its content is not read and
    // the entry carries no password.
    const bool locked = props.password_stored && !changing_;
    if (!locked) {
        std::string typed = host_.read_value(password_id);
        entry.password = std::string(trim(typed));
        // The untrimmed text is a second copy of the password.
        wipe(typed);
    }
    address_message_ = check_url(entry.url);
    if (address_message_)
        return host_.request_render();
    // No password at all passes, meaning the stored one is kept; an empty one does not. A user
    // name of blanks was trimmed to empty and is turned away too.
    if (entry.username.empty() || (entry.password && entry.password->empty())) {
        form_message_ = std::string(RT::both_needed);
        return host_.request_render();
    }
    address_message_.reset();
    form_message_.reset();
    // The entry holds the password now, so the page need not. After a failed save it has to be
    // typed again.
    host_.set_value(password_id, "");
    host_.request_render();
    if (props.on_submit)
        props.on_submit(entry);
}

VNode RemoteForm::render(const RemoteFormProps& props)
{
    // The outer optional is none until the first drawing, the inner one when there is no draft.
    // Filling the inputs only when the draft differs keeps a redraw from overwriting what the user
    // is typing.
    if (!seen_draft_ || *seen_draft_ != props.draft) {
        seen_draft_ = props.draft;
        if (props.draft) {
            // The inputs exist once this drawing is done.
            host_.next_frame(life_.guard([this, d = *props.draft] {
                host_.set_value(url_id, d.url);
                host_.set_value(user_id, d.username);
            }));
        }
    }
    const bool locked = props.password_stored && !changing_;
    VNode form = h("form").cls("remote-form").handle("submit", life_.guard([this, props](Event& e) {
        e.prevent_default();
        submit(props);
    }));
    VNode url = h("div").cls("field").child(h("label").attr("for", url_id).text_child(RT::url_label));
    url.add(h("input")
                .id(url_id)
                .attr("type", "url")
                .attr("placeholder", RT::url_placeholder)
                .attr("spellcheck", "false")
                .attr("aria-invalid", address_message_ ? "true" : "false")
                .handle("focusout", life_.guard([this](Event& e) {
                    // Checked on leaving the field, so a half-typed address is not called wrong.
                    address_message_ = check_url(trim(e.value()));
                    host_.request_render();
                })));
    if (address_message_)
        url.add(h("p").role("alert").cls("error field-error").text_child(*address_message_));
    form.add(std::move(url));
    form.add(h("div")
                 .cls("field")
                 .child(h("label").attr("for", user_id).text_child(RT::user_label))
                 .child(h("input").id(user_id).attr("type", "text").attr("autocomplete", "off").attr("spellcheck", "false")));
    VNode password = h("div").cls("field").child(h("label").attr("for", password_id).text_child(RT::password_label));
    VNode row = h("div").cls("row").child(h("input")
                                              .id(password_id)
                                              .attr("type", "password")
                                              .attr("autocomplete", "off")
                                              .attr("placeholder", locked ? RT::locked_placeholder : "")
                                              .flag("disabled", locked));
    if (locked)
        row.add(button(RT::change_password).handle("click", life_.guard([this](Event&) {
            host_.set_value(password_id, "");
            // Nothing in this form sets it back; the field is locked again only in a newly made
            // form.
            changing_ = true;
            host_.request_render();
            // A disabled input cannot take the focus, so this waits until the drawing that enables
            // it is done.
            host_.next_frame(life_.guard([this] { host_.focus(password_id); }));
        })));
    password.add(std::move(row));
    form.add(std::move(password));
    if (form_message_)
        form.add(h("p").role("alert").cls("error").text_child(*form_message_));
    form.add(h("div")
                 .cls("actions")
                 .child(button(props.cancel_label).handle("click", [f = props.on_cancel](Event&) {
                     if (f)
                         f();
                 }))
                 .child(h("button").attr("type", "submit").cls("primary").flag("disabled", props.busy).text_child(props.submit_label)));
    return form;
}

} // namespace tarnwick::ui
