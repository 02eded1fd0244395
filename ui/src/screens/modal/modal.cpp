/*
 * Draws the frame around a dialog and decides what closes or saves it. Making a Modal reports an
 * opened dialog and asks for the focus at the next frame; destroying it reports the closing, so
 * the two reports stay paired. Escape and a click on the backdrop both go through ask_to_close,
 * which closes at once or, with unsaved changes, opens a question inside the dialog. Confirm puts
 * a fixed body into the same frame.
 */
#include "screens/modal/modal.hpp"

#include "screens/modal/texts.hpp"

namespace tarnwick::ui {

namespace {

// Goes up with each Modal made, so two dialogs open together, say "modal-3" and "modal-4", have
// different element ids.
int next_modal_number = 1;

} // namespace

// Compares upper-case names, as the DOM gives them for HTML elements. Enter on a button presses it
// and in a text area starts a new line, so neither may save the dialog as well.
bool enter_accepts(std::string_view tag)
{
    return tag != "BUTTON" && tag != "INPUT" && tag != "TEXTAREA" && tag != "SELECT";
}

Modal::Modal(Host& host, MenuReporter* reporter)
    : host_(host), reporter_(reporter), id_("modal-" + std::to_string(next_modal_number++))
{
    if (reporter_)
        reporter_->dialog_opened();
    // The element is not in the page yet while the constructor runs, so the focus waits a frame.
    // Focus that is already inside, such as on an autofocus input, is left where it is.
    host_.next_frame(life_.guard([this] {
        if (!host_.focus_within(id_))
            host_.focus(id_);
    }));
}

Modal::~Modal()
{
    if (reporter_)
        reporter_->dialog_closed();
}

void Modal::ask_to_close(const ModalProps& props)
{
    if (props.dirty) {
        discard_open_ = true;
        host_.request_render();
    } else if (props.on_close) {
        // Stays the last step, since the owner may destroy this object in the callback.
        props.on_close();
    }
}

VNode Modal::render(const ModalProps& props, std::vector<VNode> body, VNode head)
{
    VNode dialog = h("div").role("dialog").attr("aria-modal", "true").attr("aria-label", props.title).cls("modal");
    dialog.add(h("div").cls("modal-head").child(h("h2").text_child(props.title)).child(std::move(head)));
    for (auto& b : body)
        dialog.add(std::move(b));
    if (discard_open_) {
        VNode actions = h("div").cls("actions");
        actions.add(button(modal_text::keep_editing).flag("autofocus", true).handle("click", life_.guard([this](Event&) {
            discard_open_ = false;
            host_.request_render();
        })));
        actions.add(button(modal_text::discard).cls("danger").handle("click", life_.guard([this, on_close = props.on_close](Event&) {
            // The flag and the drawing come before on_close, after which this object may be gone.
            discard_open_ = false;
            host_.request_render();
            if (on_close)
                on_close();
        })));
        if (props.on_save)
            actions.add(button(modal_text::save).cls("primary").handle("click", [save = props.on_save](Event&) { save(); }));
        dialog.add(h("div").role("alertdialog").cls("prompt").child(h("p").text_child(modal_text::unsaved)).child(std::move(actions)));
    }
    return h("div")
        .cls(props.urgent ? "backdrop urgent" : "backdrop")
        .id(id_)
        .attr("tabindex", "-1")
        .handle("keydown",
                life_.guard([this, props](Event& e) {
                    if (e.key() == "Escape") {
                        e.stop_propagation();
                        // With the question open, Escape only takes the question back; the dialog
                        // itself stays.
                        if (discard_open_) {
                            discard_open_ = false;
                            host_.request_render();
                        } else {
                            ask_to_close(props);
                        }
                        return;
                    }
                    if (!discard_open_ && props.on_save && e.key() == "Enter" && enter_accepts(e.target_tag())) {
                        e.prevent_default();
                        props.on_save();
                    }
                }))
        .handle("mousedown", life_.guard([this](Event& e) { press_on_backdrop_ = e.on_self(); }))
        .handle("click",
                life_.guard([this, props](Event& e) {
                    // A click closes only if the press began on the backdrop too. Selecting text
                    // in the dialog and letting go outside it ends in a click on the backdrop,
                    // which must not close anything.
                    bool began_here = press_on_backdrop_;
                    press_on_backdrop_ = false;
                    if (began_here && e.on_self())
                        ask_to_close(props);
                }))
        .child(std::move(dialog));
}

// Both callbacks are called unchecked, so a caller has to set on_close and on_confirm.
VNode Confirm::render(const ConfirmProps& props)
{
    std::vector<VNode> body;
    body.push_back(h("p").text_child(props.text));
    if (props.error)
        body.push_back(h("p").role("alert").cls("error").text_child(*props.error));
    body.push_back(h("div")
                       .cls("actions")
                       .child(button(modal_text::cancel).handle("click", [f = props.on_close](Event&) { f(); }))
                       .child(button(props.action).cls("danger").handle("click", [f = props.on_confirm](Event&) { f(); })));
    // There is no save callback, so Enter on the frame confirms nothing; Escape and the backdrop
    // do the same as Cancel.
    return modal_.render(ModalProps{props.title, props.on_close, nullptr, false, false}, std::move(body));
}

} // namespace tarnwick::ui
