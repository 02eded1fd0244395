/*
 * Lists the groups as options and reports the selected one when the form is submitted. Each render
 * works out the effective choice afresh from the rows, the remembered chosen_ and the first row
 * that may be chosen. A change event updates chosen_ and requests a render, which builds a submit
 * handler holding the new choice.
 */
#include "screens/editor/move_picker.hpp"

#include "screens/editor/pick_rows.hpp"
#include "screens/editor/texts.hpp"
#include "screens/form/form_parts.hpp"

namespace tarnwick::ui {

namespace ET = editor_text;

VNode MovePicker::render(const MovePickerProps& props)
{
    // Without a root there are no rows, so nothing is chosen, the submit button is disabled and
    // the submit handler calls nothing.
    std::vector<PickRow> rows = props.root ? flatten(*props.root, props.exclude) : std::vector<PickRow>{};
    std::optional<std::string> first;
    bool chosen_allowed = false;
    for (const auto& r : rows) {
        if (r.may_choose && !first)
            first = r.id;
        if (r.may_choose && chosen_ == r.id)
            chosen_allowed = true;
    }
    // If chosen_ is "b" but "b" is gone or may not be chosen, the first allowed row is used
    // instead. chosen_ itself is left alone, so "b" applies again once it is allowed.
    std::optional<std::string> chosen = chosen_allowed ? chosen_ : first;
    VNode select = h("select")
                       .attr("size", "10")
                       .cls("picker")
                       .attr("value", chosen.value_or(""))
                       .handle("change", life_.guard([this](Event& e) {
                           chosen_ = e.value();
                           host_.request_render();
                       }));
    for (const auto& r : rows)
        select.add(h("option")
                       .attr("value", r.id)
                       .flag("disabled", !r.may_choose)
                       .flag("selected", chosen == r.id)
                       .text_child(r.label));
    // Captures the effective choice, not chosen_, so submitting without touching the list sends
    // the row shown as selected.
    VNode form = h("form").handle("submit", [chosen, on_choose = props.on_choose](Event& e) {
        e.prevent_default();
        if (chosen && on_choose)
            on_choose(*chosen);
    });
    form.add(std::move(select));
    form.add(error_line(props.error));
    form.add(h("div")
                 .cls("actions")
                 .child(button(ET::cancel)
                            .handle("click",
                                    [f = props.on_close](Event&) {
                                        if (f)
                                            f();
                                    }))
                 .child(submit_button(ET::move).cls("primary").flag("disabled", !first)));
    std::vector<VNode> body;
    body.push_back(std::move(form));
    return modal_.render(ModalProps{props.title, props.on_close, nullptr, false, false}, std::move(body));
}

}  // namespace tarnwick::ui
