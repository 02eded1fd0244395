/*
 * Reads a typed password from the page, sends it with the database path as adopt_new_password, and
 * shows the outcome. Submitting moves the form to busy, and the reply either reports an error for
 * another try or clears the field and calls on_done. The password lives in the page's input and
 * not in a member, so the code empties the input and wipes its own copies as it goes.
 */
#include "screens/sync/new_password_form.hpp"

#include "logic/records.hpp"
#include "logic/wipe.hpp"
#include "logic/format.hpp"
#include "screens/sync/texts.hpp"

namespace tarnwick::ui {

namespace ST = sync_text;

NewPasswordForm::~NewPasswordForm()
{
    // The input belongs to the page and may outlast this object, so the password is taken out of
    // it here.
    host_.set_value(input_id, "");
}

void NewPasswordForm::submit(const NewPasswordProps& props)
{
    // Pressing Enter twice must not send the command twice.
    if (busy_)
        return;
    std::string password = host_.read_value(input_id);
    if (password.empty()) {
        error_ = std::string(ST::adopt_empty);
        return host_.request_render();
    }
    busy_ = true;
    error_.reset();
    Json args = Json::object({{"path", props.path}, {"password", password}});
    // args has its own copy by now, so this one can go before the call.
    wipe(password);
    call<Nothing>(host_, "adopt_new_password", args, life_.guard([this, done = props.on_done](Outcome<Nothing> r) {
        busy_ = false;
        if (!r) {
            error_ = r.error();
            // The typed text stays and is selected, ready to be corrected or typed over.
            host_.focus_select(input_id);
            return host_.request_render();
        }
        host_.set_value(input_id, "");
        host_.request_render();
        // Comes last, with no member used after it, so done may take the form away.
        if (done)
            done();
    }));
    // Only after call has been given the arguments; wiped earlier, the password would be sent
    // empty.
    args.wipe_texts();
    host_.request_render();
}

VNode NewPasswordForm::render(const NewPasswordProps& props)
{
    VNode form = h("form").cls("conflict").handle("submit", life_.guard([this, props](Event& e) {
        // Without this the browser would submit the form itself and load a new page.
        e.prevent_default();
        submit(props);
    }));
    form.add(h("p").text_child(fill(ST::adopt_intro, {props.name})));
    form.add(h("p").cls("muted").text_child(ST::adopt_hint));
    form.add(h("div")
                 .cls("field")
                 .child(h("label").attr("for", input_id).text_child(ST::adopt_label))
                 .child(h("input")
                            .id(input_id)
                            .attr("type", "password")
                            .attr("autocomplete", "off")
                            .attr("spellcheck", "false")
                            .flag("autofocus", true)));
    if (error_)
        form.add(h("p").role("alert").cls("error").text_child(*error_));
    form.add(h("div").cls("actions").child(h("button")
                                               .attr("type", "submit")
                                               .cls("primary")
                                               .flag("disabled", busy_)
                                               .text_child(busy_ ? ST::adopt_busy : ST::adopt_submit)));
    return form;
}

} // namespace tarnwick::ui
