/*
 * Shows the group dialog and saves what was typed through the back end. Input handlers write into
 * values_ and request a render, which rebuilds the dialog from that state; opening_ keeps the
 * starting values for dirty(). Saving validates through group_edit, sends one call at a time, and
 * ends in either an error line or the on_saved callback.
 */
#include "screens/editor/group_editor.hpp"

#include "logic/format.hpp"
#include "logic/icons.hpp"
#include "screens/editor/texts.hpp"
#include "screens/form/form_parts.hpp"

namespace tarnwick::ui {

namespace ET = editor_text;

GroupEditor::GroupEditor(Host& host, MenuReporter* reporter, GroupTarget target,
                         std::function<void(std::string)> on_saved, std::function<void()> on_close)
    : host_(host), modal_(host, reporter), target_(std::move(target)), on_saved_(std::move(on_saved)),
      on_close_(std::move(on_close))
{
    // Missing notes become empty text. For a new group both copies stay at their defaults, so the
    // dialog starts out not dirty.
    if (target_.edit)
        values_ = GroupEditValues{target_.edit->name, target_.edit->notes.value_or(""), target_.edit->icon};
    opening_ = values_;
}

// Icons are compared as optionals, so picking the folder icon for a group that had none counts as
// a change.
bool GroupEditor::dirty() const
{
    return values_.name != opening_.name || values_.notes != opening_.notes || values_.icon != opening_.icon;
}

void GroupEditor::save()
{
    // The form's submit and the callback handed to the modal both land here; without this check a
    // second trigger during a running call could create the group twice.
    if (saving_)
        return;
    auto edit = group_edit(values_);
    if (!edit) {
        error_ = edit.error();
        return host_.request_render();
    }
    saving_ = true;
    const bool is_new = !target_.edit;
    // Stays empty for a new group, which later tells the reply handler to take the id from the
    // reply.
    std::string id = is_new ? std::string() : target_.edit->id;
    Json args = is_new ? Json::object({{"parent", target_.parent}}) : Json::object({{"id", id}});
    args.set("edit", *edit);
    call<Json>(host_, is_new ? "create_group" : "update_group", args, life_.guard([this, id](Outcome<Json> r) {
        saving_ = false;
        if (!r) {
            error_ = r.error();
            return host_.request_render();
        }
        host_.request_render();
        // Called through a local copy, so the function object survives even if the callback
        // destroys this editor. No member may be touched after it.
        if (auto done = on_saved_)
            done(id.empty() && r->is_string() ? r->as_string() : id);
    }));
    host_.request_render();
}

VNode GroupEditor::name_field()
{
    VNode picker = icon_picker_.render(host_, values_.icon, folder_icon, life_.guard([this](std::int64_t n) {
        values_.icon = n;
        host_.request_render();
    }));
    VNode name = bound_input(h("input").id("group-name").flag("autofocus", true), values_.name,
                             life_.guard([this](std::string v) {
                                 values_.name = std::move(v);
                                 host_.request_render();
                             }));
    return h("div")
        .cls("field")
        .child(label_for("group-name", ET::name))
        .child(h("div").cls("row").child(std::move(picker)).child(std::move(name)));
}

VNode GroupEditor::notes_field()
{
    VNode notes = bound_input(h("textarea").id("group-notes").attr("rows", "3"), values_.notes,
                              life_.guard([this](std::string v) {
                                  values_.notes = std::move(v);
                                  host_.request_render();
                              }));
    return h("div").cls("field").child(label_for("group-notes", ET::notes)).child(std::move(notes));
}

VNode GroupEditor::render()
{
    VNode form = h("form").handle("submit", life_.guard([this](Event& e) {
        // Without this the browser would carry out its own form submission and navigate.
        e.prevent_default();
        save();
    }));
    form.add(name_field());
    form.add(notes_field());
    form.add(error_line(error_));
    form.add(h("div")
                 .cls("actions")
                 .child(button(ET::cancel)
                            .handle("click",
                                    [done = on_close_](Event&) {
                                        if (done)
                                            done();
                                    }))
                 .child(submit_button(ET::save).cls("primary").flag("disabled", saving_)));
    std::string title = target_.edit ? fill(ET::edit_title, {target_.edit->name}) : std::string(ET::new_group);
    std::vector<VNode> body;
    body.push_back(std::move(form));
    // dirty() is evaluated at render time, one reason why each input handler asks for a new
    // render.
    return modal_.render(ModalProps{title, on_close_, life_.guard([this] { save(); }), dirty(), false},
                         std::move(body));
}

}  // namespace tarnwick::ui
