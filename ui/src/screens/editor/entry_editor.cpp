/*
 * Builds and runs the dialog that creates or edits one entry. Ordinary values live in form_ and
 * are compared with initial_ to detect changes, while the password, the one-time code and custom
 * field values stay in the page's inputs and are read only on saving. For an existing entry the
 * constructor schedules fill_inputs(), which fetches values one after another, and loaded_ keeps
 * saving off until the last has arrived. Event handlers change the state and ask for a redraw, and
 * render() rebuilds the whole dialog from it. Secrets are cleared from the inputs on closing,
 * after a successful save and on destruction.
 */
#include "screens/editor/entry_editor.hpp"

#include "logic/format.hpp"
#include "logic/wipe.hpp"
#include "screens/editor/texts.hpp"
#include "screens/form/form_parts.hpp"
#include "screens/generator/generator.hpp"

namespace tarnwick::ui {

namespace ET = editor_text;

namespace {

// Passed to the icon chooser as its fallback; form_.icon itself is changed only when the user
// picks one.
constexpr std::int64_t entry_default_icon = 0;

}  // namespace

// A new entry needs no fetching and is ready at once, because loaded_ starts as true; only an edit
// turns it off.
EntryEditor::EntryEditor(Host& host, MenuReporter* reporter, EntryTarget target,
                         std::function<void(std::string)> on_saved, std::function<void()> on_close)
    : host_(host), modal_(host, reporter), target_(std::move(target)), on_saved_(std::move(on_saved)),
      on_close_(std::move(on_close)), reporter_(reporter)
{
    if (target_.edit) {
        form_ = build_form(*target_.edit, next_handle_);
        opening_names_ = custom_names(*target_.edit);
        // Until the fetches finish, save() returns at once and the secret inputs are disabled, so
        // a half-filled form cannot replace stored values with empty ones.
        loaded_ = false;
        // The inputs the values go into exist once the first drawing is done.
        host_.next_frame(life_.guard([this] { fill_inputs(); }));
    }
    // The snapshot is taken before any fetched value arrives, which is why fetch_next() later
    // writes the plain fields into both copies.
    initial_ = form_;
}

// Covers removal that did not pass through close() or a successful save; after either of those it
// only sets the same inputs to empty again.
EntryEditor::~EntryEditor()
{
    clear_inputs();
}

void EntryEditor::changed()
{
    host_.request_render();
}

// Moves a secret into the page: the caller's own string is wiped, so it must not be used
// afterwards.
void EntryEditor::put(std::string_view id, std::string& value)
{
    host_.set_value(id, value);
    wipe(value);
}

void EntryEditor::fill_inputs()
{
    fetch_next(0);
}

// Walks the view's fields from `index` on, in order; a value the view lacks is fetched, and the
// first failing fetch stops the filling.
void EntryEditor::fetch_next(std::size_t index)
{
    const EntryView& view = *target_.edit;
    for (; index < view.fields.size(); ++index) {
        const FieldView& f = view.fields[index];
        // The code is never loaded into the dialog; code_block() only says that one is set.
        if (f.name == "otp" || f.name == "Title")
            continue;
        // Captures the index and looks the field up again, because this may run from a later
        // reply, when the loop's local references are gone.
        auto apply = [this, index](std::string value) {
            const FieldView& field = target_.edit->fields[index];
            std::string* plain = field.name == "UserName" ? &form_.username
                                 : field.name == "URL"    ? &form_.url
                                 : field.name == "Notes"  ? &form_.notes
                                                          : nullptr;
            // These three belong to the form. Writing the same text to initial_ keeps dirty() from
            // taking the loading for a change by the user.
            if (plain) {
                *plain = value;
                (field.name == "UserName" ? initial_.username
                 : field.name == "URL"    ? initial_.url
                                          : initial_.notes) = value;
                wipe(value);
                return;
            }
            if (field.name == "Password")
                return put(password_id, value);
            // Finds the row by counting the non-reserved fields before this one. If the view holds
            // Title, PIN, Password and Key and only PIN and Key are not reserved, Key at index 3
            // gives custom = 1, the second row. The handle is taken from initial_, whose rows stay
            // put while the user adds or removes rows in form_.
            std::size_t custom = 0;
            for (std::size_t i = 0; i < index; ++i)
                if (!is_reserved_field(target_.edit->fields[i].name))
                    ++custom;
            if (!is_reserved_field(field.name) && custom < initial_.custom.size())
                return put(value_id(initial_.custom[custom].handle), value);
            // A value that has no input in this dialog ends here and is wiped unused.
            wipe(value);
        };
        // A value already in the view is applied directly and the loop goes on; only a missing one
        // interrupts the walk.
        if (f.value) {
            apply(*f.value);
            continue;
        }
        call<std::string>(host_, "secret", Json::object({{"id", view.id}, {"field", f.name}}),
                          life_.guard([this, index, apply](Outcome<std::string> r) mutable {
                              // Stopping here leaves loaded_ false, so the save buttons stay
                              // disabled and the entry cannot be written from incomplete inputs.
                              if (!r) {
                                  error_ = r.error();
                                  return host_.request_render();
                              }
                              apply(std::move(*r));
                              wipe(*r);
                              fetch_next(index + 1);
                          }));
        // Only one request is under way at a time; its reply resumes the walk at the next index.
        return;
    }
    // Reached once no field is left, which for a view that holds all its values happens within the
    // first call.
    loaded_ = true;
    host_.request_render();
}

// Secrets are gathered only at the moment of saving. The values follow the order of form_.custom,
// so values[i] belongs to row i.
Secrets EntryEditor::read_secrets()
{
    Secrets s;
    s.password = host_.read_value(password_id);
    s.otp = host_.read_value(otp_id);
    for (const auto& row : form_.custom)
        s.values.push_back(host_.read_value(value_id(row.handle)));
    return s;
}

void EntryEditor::clear_inputs()
{
    host_.set_value(password_id, "");
    host_.set_value(otp_id, "");
    for (const auto& row : form_.custom)
        host_.set_value(value_id(row.handle), "");
}

// The inputs are cleared first, since this editor may no longer exist once the callback has run.
void EntryEditor::close()
{
    clear_inputs();
    // The callback removes this editor; a copy outlives it.
    if (auto done = on_close_)
        done();
}

void EntryEditor::save()
{
    // The disabled buttons are not enough, because the form's submit event and the dialog's own
    // callback also lead here. The second test stops a repeated submit from creating the entry
    // twice.
    if (!loaded_ || saving_)
        return;
    Secrets secrets = read_secrets();
    auto edit = to_edit(form_, secrets, opening_names_);
    // A form that cannot be turned into an edit is reported in the dialog and nothing is sent.
    if (!edit) {
        error_ = edit.error();
        return host_.request_render();
    }
    saving_ = true;
    const bool is_new = !target_.edit;
    Json args = is_new ? Json::object({{"group", target_.group}}) : Json::object({{"id", target_.edit->id}});
    args.set("edit", to_json(*edit));
    std::string id = is_new ? std::string() : target_.edit->id;
    call<Json>(host_, is_new ? "create_entry" : "update_entry", args, life_.guard([this, id](Outcome<Json> r) {
        saving_ = false;
        if (!r) {
            error_ = r.error();
            return host_.request_render();
        }
        // Creating starts with an empty id and takes the new one from the reply when that is a
        // string; updating keeps the id it already had.
        std::string saved = id.empty() && r->is_string() ? r->as_string() : id;
        // All work on members comes before the callback, which may remove this editor; the
        // callback runs from a local copy for the same reason.
        clear_inputs();
        host_.request_render();
        if (auto done = on_saved_)
            done(saved);
    }));
    // The arguments contain the secrets in plain text, so they are wiped right after the call is
    // made, without waiting for the reply.
    args.wipe_texts();
    host_.request_render();
}

// Asks the back end for a password built from the chosen options and puts it straight into the
// password input; on failure the present password stays.
void EntryEditor::generate()
{
    call<std::string>(host_, "generate_password", Json::object({{"spec", to_json(spec_)}}),
                      life_.guard([this](Outcome<std::string> r) {
                          if (!r) {
                              error_ = r.error();
                              return host_.request_render();
                          }
                          put(password_id, *r);
                          // The password is not part of form_, so without this flag dirty() would
                          // miss the change. The value is also made visible so that the user can
                          // see what was generated.
                          typed_ = true;
                          show_password_ = true;
                          host_.request_render();
                      }));
}

VNode EntryEditor::error_line()
{
    return ::tarnwick::ui::error_line(error_);
}

VNode EntryEditor::field(VNode label, VNode control)
{
    return h("div").cls("field").child(std::move(label)).child(std::move(control));
}

VNode EntryEditor::actions(bool top)
{
    VNode bar = h("div").cls(top ? "actions top" : "actions bottom");
    bar.add(button(ET::cancel).handle("click", life_.guard([this](Event&) { close(); })));
    VNode save_button = (top ? button(saving_ ? ET::saving : ET::save) : submit_button(saving_ ? ET::saving : ET::save))
                            .cls("primary")
                            .flag("disabled", saving_ || !loaded_);
    // The top bar is handed to the dialog outside the form, so its button needs a click handler.
    // The bottom one submits the form, and a handler there as well would call save() twice.
    if (top)
        save_button.on.emplace_back("click", life_.guard([this](Event&) { save(); }));
    bar.add(std::move(save_button));
    return bar;
}

VNode EntryEditor::url_row(std::size_t index)
{
    return h("div")
        .cls("row custom")
        .child(bound_input(
            h("input").attr("placeholder", ET::another_url).attr("autocomplete", "off").attr("spellcheck", "false"),
            form_.other_urls[index], life_.guard([this, index](std::string v) {
                // The index dates from the last drawing, so it is checked again in case the list
                // has become shorter since.
                if (index < form_.other_urls.size())
                    form_.other_urls[index] = std::move(v);
                changed();
            })))
        .child(button(ET::remove_mark).title(ET::remove_url).handle("click", life_.guard([this, index](Event&) {
            if (index < form_.other_urls.size())
                form_.other_urls.erase(form_.other_urls.begin() + static_cast<std::ptrdiff_t>(index));
            changed();
        })));
}

VNode EntryEditor::custom_row(std::size_t index)
{
    const CustomField& row = form_.custom[index];
    std::uint64_t handle = row.handle;
    // Looks the row up at the time of the event, because adding or removing rows can move the
    // elements and leave a stored pointer dangling.
    auto find = [this, handle]() -> CustomField* {
        for (auto& r : form_.custom)
            if (r.handle == handle)
                return &r;
        return nullptr;
    };
    // The value input is given no value from the form, so its text exists only in the page. The
    // key ties it to its row: matched by position, removing the first of two rows could leave the
    // first value beside the second name.
    return h("div")
        .cls("row custom")
        .keyed("field-" + std::to_string(handle))
        .child(h("input")
                   .attr("placeholder", ET::field_name)
                   .attr("value", row.name)
                   .handle("change", life_.guard([this, find](Event& e) {
                       if (CustomField* r = find())
                           r->name = e.value();
                       changed();
                   })))
        .child(h("input")
                   .id(value_id(handle))
                   .attr("placeholder", ET::field_value)
                   .attr("type", row.is_protected ? "password" : "text")
                   .attr("autocomplete", "off")
                   .flag("disabled", !loaded_)
                   .handle("input", life_.guard([this](Event&) {
                       typed_ = true;
                       changed();
                   })))
        .child(h("label")
                   .title(ET::protect_title)
                   .cls("check")
                   .child(h("input")
                              .attr("type", "checkbox")
                              .checked(row.is_protected)
                              .handle("change", life_.guard([this, find](Event& e) {
                                  if (CustomField* r = find())
                                      r->is_protected = e.checked();
                                  changed();
                              })))
                   .text_child(ET::protect))
        .child(button(ET::remove_mark).title(ET::remove_field).handle("click", life_.guard([this, handle](Event&) {
            std::erase_if(form_.custom, [handle](const CustomField& r) { return r.handle == handle; });
            changed();
        })));
}

// Shows either a note that a code is set, with a button to remove it, or an input for a new one. A
// stored code can therefore be replaced only after its removal is confirmed.
VNode EntryEditor::code_block()
{
    VNode block = h("div").cls("field");
    if (form_.has_code && !form_.code_removed) {
        block.add(h("label").text_child(ET::code));
        block.add(h("div")
                      .cls("row")
                      .child(h("span").cls("muted").text_child(ET::code_set))
                      .child(button(ET::remove).handle("click", life_.guard([this](Event&) {
                          // The dialog is open for as long as this pointer is set; render() adds
                          // it on the next drawing.
                          remove_code_ = std::make_unique<Confirm>(host_, reporter_);
                          changed();
                      }))));
        return block;
    }
    block.add(label_for(otp_id, ET::code_input));
    if (form_.has_code)
        block.add(h("p").cls("muted").text_child(ET::code_removed));
    block.add(h("div")
                  .cls("row")
                  .child(h("input")
                             .id(otp_id)
                             .attr("type", show_code_ ? "text" : "password")
                             .attr("autocomplete", "off")
                             .attr("spellcheck", "false")
                             .handle("input", life_.guard([this](Event&) {
                                 typed_ = true;
                                 changed();
                             })))
                  .child(button(show_code_ ? ET::hide : ET::show).handle("click", life_.guard([this](Event&) {
                      show_code_ = !show_code_;
                      changed();
                  }))));
    return block;
}

// The member pointer selects which text of the form is bound, so the user name, notes and tags
// share one implementation.
VNode EntryEditor::text_field(std::string_view id, std::string_view label, VNode input, std::string Form::* value)
{
    VNode bound = bound_input(std::move(input), form_.*value, life_.guard([this, value](std::string v) {
        form_.*value = std::move(v);
        changed();
    }));
    return field(label_for(id, label), std::move(bound));
}

VNode EntryEditor::title_field()
{
    VNode picker = icon_picker_.render(host_, form_.icon, entry_default_icon, life_.guard([this](std::int64_t n) {
        form_.icon = n;
        changed();
    }));
    VNode title =
        bound_input(h("input").id("e-title").flag("autofocus", true), form_.title, life_.guard([this](std::string v) {
            form_.title = std::move(v);
            changed();
        }));
    return field(label_for("e-title", ET::title), h("div").cls("row").child(std::move(picker)).child(std::move(title)));
}

// The input stays disabled while loading, so a late reply cannot overwrite a password the user has
// begun to type.
VNode EntryEditor::password_field()
{
    VNode input = h("input")
                      .id(password_id)
                      .attr("type", show_password_ ? "text" : "password")
                      .attr("autocomplete", "off")
                      .attr("spellcheck", "false")
                      .flag("disabled", !loaded_)
                      .handle("input", life_.guard([this](Event&) {
                          typed_ = true;
                          changed();
                      }));
    VNode show = button(show_password_ ? ET::hide : ET::show).handle("click", life_.guard([this](Event&) {
        show_password_ = !show_password_;
        changed();
    }));
    VNode open = button(ET::generate_open)
                     .attr("aria-expanded", generator_open_ ? "true" : "false")
                     .handle("click", life_.guard([this](Event&) {
                         generator_open_ = !generator_open_;
                         changed();
                     }));
    VNode password = h("div").cls("field").child(label_for(password_id, ET::password));
    password.add(h("div").cls("row").child(std::move(input)).child(std::move(show)).child(std::move(open)));
    if (generator_open_)
        password.add(h("div")
                         .cls("generator")
                         .child(generator_options(spec_, life_.guard([this](GeneratorRecipe s) {
                             spec_ = s;
                             changed();
                         })))
                         .child(button(ET::generate).handle("click", life_.guard([this](Event&) { generate(); }))));
    return password;
}

VNode EntryEditor::url_field()
{
    VNode url = h("div").cls("field").child(label_for("e-url", ET::url));
    url.add(bound_input(h("input").id("e-url").attr("autocomplete", "off").attr("spellcheck", "false"), form_.url,
                        life_.guard([this](std::string v) {
                            form_.url = std::move(v);
                            changed();
                        })));
    for (std::size_t i = 0; i < form_.other_urls.size(); ++i)
        url.add(url_row(i));
    url.add(button(ET::add_url).cls("link").handle("click", life_.guard([this](Event&) {
        form_.other_urls.emplace_back();
        changed();
    })));
    return url;
}

VNode EntryEditor::expiry_field()
{
    VNode box =
        h("input").attr("type", "checkbox").checked(form_.expires).handle("change", life_.guard([this](Event& e) {
            form_.expires = e.checked();
            changed();
        }));
    VNode expiry = h("div").cls("field").child(h("label").cls("check").child(std::move(box)).text_child(ET::expires));
    // Clearing the box only hides the date; form_.expiry keeps its text, so ticking the box again
    // brings it back.
    if (form_.expires)
        expiry.add(
            bound_input(h("input").attr("type", "datetime-local"), form_.expiry, life_.guard([this](std::string v) {
                form_.expiry = std::move(v);
                changed();
            })));
    return expiry;
}

VNode EntryEditor::custom_fields()
{
    VNode rows = h("div").cls("custom-rows");
    for (std::size_t i = 0; i < form_.custom.size(); ++i)
        rows.add(custom_row(i));
    return h("div")
        .cls("field")
        .child(h("label").text_child(ET::custom_fields))
        .child(std::move(rows))
        .child(button(ET::add_field).handle("click", life_.guard([this](Event&) {
            // The counter only goes up, so a row added after another was removed does not inherit
            // that row's handle, key or input id.
            form_.custom.push_back(CustomField{"", false, next_handle_++});
            changed();
        })));
}

// Must be called only while remove_code_ is set. Confirming merely marks the code as removed in
// the form; the stored entry is untouched until the user saves.
VNode EntryEditor::remove_code_dialog()
{
    ConfirmProps p;
    p.title = std::string(ET::remove_code_title);
    p.text = std::string(ET::remove_code_text);
    p.action = std::string(ET::remove);
    p.on_confirm = life_.guard([this] {
        form_.code_removed = true;
        remove_code_.reset();
        changed();
    });
    p.on_close = life_.guard([this] {
        remove_code_.reset();
        changed();
    });
    return remove_code_->render(p);
}

VNode EntryEditor::render()
{
    VNode form = h("form").cls("entry-form").handle("submit", life_.guard([this](Event& e) {
        e.prevent_default();
        save();
    }));
    form.add(error_line());
    form.add(title_field());
    form.add(text_field("e-username", ET::username, h("input").id("e-username").attr("autocomplete", "off"),
                        &Form::username));
    form.add(password_field());
    form.add(url_field());
    form.add(text_field("e-notes", ET::notes, h("textarea").id("e-notes").attr("rows", "4"), &Form::notes));
    form.add(code_block());
    form.add(text_field("e-tags", ET::tags, h("input").id("e-tags").attr("autocomplete", "off"), &Form::tags));
    form.add(expiry_field());
    form.add(custom_fields());
    form.add(error_line());
    form.add(actions(false));

    // Uses the title the entry had when the editor opened, so the heading does not change while
    // the user types a new one.
    std::string title = target_.edit
                            ? fill(ET::edit_title, {target_.edit->title.empty() ? ET::untitled : target_.edit->title})
                            : std::string(ET::new_entry);
    std::vector<VNode> body;
    body.push_back(std::move(form));
    if (remove_code_)
        body.push_back(remove_code_dialog());
    ModalProps props{title, life_.guard([this] { close(); }), life_.guard([this] { save(); }), dirty(), false};
    return modal_.render(props, std::move(body), actions(true));
}

}  // namespace tarnwick::ui
