#include "screens/editor/ssh_key_editor.hpp"

#include "logic/wipe.hpp"
#include "screens/editor/texts.hpp"

namespace tarnwick::ui {

namespace ET = editor_text;

namespace {

VNode key_label_for(std::string_view id, std::string_view text)
{
    return h("label").attr("for", id).text_child(text);
}

VNode without_typing_aids(VNode node)
{
    return std::move(node).attr("autocomplete", "off").attr("spellcheck", "false");
}

} // namespace

SshKeyEditor::SshKeyEditor(Host& host, MenuReporter* reporter, std::string group, std::function<void(std::string)> on_saved,
                           std::function<void()> on_close)
    : host_(host), modal_(host, reporter), group_(std::move(group)), on_saved_(std::move(on_saved)),
      on_close_(std::move(on_close))
{
}

SshKeyEditor::~SshKeyEditor()
{
    clear_inputs();
}

void SshKeyEditor::clear_inputs()
{
    host_.set_value(private_id, "");
    host_.set_value(passphrase_id, "");
}

void SshKeyEditor::close()
{
    clear_inputs();
    // The callback removes this editor; a copy outlives it.
    if (auto done = on_close_)
        done();
}

// What was typed as a secret for one source never goes with another.
void SshKeyEditor::set_source(SshSource source)
{
    if (source == form_.source)
        return;
    clear_inputs();
    typed_ = false;
    error_.reset();
    form_.source = source;
    changed();
}

void SshKeyEditor::choose_file()
{
    call<std::optional<SshKeyFile>>(host_, "pick_ssh_key_file", Json::object(),
                                    life_.guard([this](Outcome<std::optional<SshKeyFile>> r) {
                                        if (!r) {
                                            error_ = r.error();
                                            return changed();
                                        }
                                        if (!*r)
                                            return;
                                        host_.set_value(passphrase_id, "");
                                        error_.reset();
                                        form_.file = std::move(**r);
                                        changed();
                                    }));
}

void SshKeyEditor::save()
{
    if (saving_)
        return;
    std::string private_key = host_.read_value(private_id), passphrase = host_.read_value(passphrase_id);
    auto request = to_request(form_, private_key, passphrase);
    wipe(private_key);
    wipe(passphrase);
    if (!request) {
        error_ = request.error();
        return changed();
    }
    saving_ = true;
    Json args = Json::object({{"group", group_}, {"new", request->entry}, {"source", request->source}});
    call<std::string>(host_, "create_ssh_entry", args, life_.guard([this](Outcome<std::string> r) {
        saving_ = false;
        if (!r) {
            error_ = r.error();
            return changed();
        }
        clear_inputs();
        changed();
        if (auto done = on_saved_)
            done(*r);
    }));
    args.wipe_texts();
    changed();
}

VNode SshKeyEditor::error_line()
{
    return error_ ? h("p").role("alert").cls("error").text_child(*error_) : nothing();
}

VNode SshKeyEditor::actions(bool top)
{
    std::string_view label = !saving_ ? ET::save : form_.source == SshSource::Generate ? ET::ssh_generating : ET::saving;
    VNode bar = h("div").cls(top ? "actions top" : "actions bottom");
    bar.add(button(ET::cancel).handle("click", life_.guard([this](Event&) { close(); })));
    VNode primary = (top ? button(label) : h("button").attr("type", "submit").text_child(label)).cls("primary").flag("disabled", saving_);
    if (top)
        primary.on.emplace_back("click", life_.guard([this](Event&) { save(); }));
    bar.add(std::move(primary));
    return bar;
}

VNode SshKeyEditor::text_field(std::string_view id, std::string_view label, std::string value,
                               std::function<void(std::string)> set)
{
    return h("div").cls("field").child(key_label_for(id, label)).child(
        without_typing_aids(h("input").id(id)).attr("value", value).handle("input", [set = std::move(set)](Event& e) { set(e.value()); }));
}

VNode SshKeyEditor::passphrase_field(std::string_view label)
{
    return h("div").cls("field").child(key_label_for(passphrase_id, label)).child(
        h("div")
            .cls("row")
            .child(without_typing_aids(h("input").id(passphrase_id).attr("type", show_passphrase_ ? "text" : "password"))
                       .handle("input", life_.guard([this](Event&) {
                           typed_ = true;
                           changed();
                       })))
            .child(button(show_passphrase_ ? ET::hide : ET::show).handle("click", life_.guard([this](Event&) {
                show_passphrase_ = !show_passphrase_;
                changed();
            }))));
}

VNode SshKeyEditor::source_section()
{
    std::vector<VNode> parts;
    switch (form_.source) {
    case SshSource::Generate: {
        VNode select = h("select").id("k-kind").handle("change", life_.guard([this](Event& e) {
            if (is_ssh_kind(e.value()))
                form_.kind = e.value();
            changed();
        }));
        for (const auto& k : ssh_kinds)
            select.add(h("option").attr("value", k.value).flag("selected", form_.kind == k.value).text_child(k.text));
        parts.push_back(h("div").cls("field").child(key_label_for("k-kind", ET::ssh_kind)).child(std::move(select)));
        parts.push_back(text_field("k-comment", ET::ssh_comment, form_.comment, life_.guard([this](std::string v) {
            form_.comment = std::move(v);
            changed();
        })));
        parts.push_back(h("p").cls("muted").text_child(ET::ssh_generate_note));
        break;
    }
    case SshSource::Paste:
        parts.push_back(h("div")
                            .cls("field")
                            .child(key_label_for(private_id, ET::ssh_private))
                            .child(without_typing_aids(h("textarea").id(private_id))
                                       .attr("rows", "6")
                                       .cls(show_key_ ? "key-text" : "key-text masked")
                                       .attr("placeholder", ET::ssh_private_placeholder)
                                       .handle("input", life_.guard([this](Event&) {
                                           typed_ = true;
                                           changed();
                                       })))
                            .child(button(show_key_ ? ET::ssh_hide_key : ET::ssh_show_key).cls("link").handle("click", life_.guard([this](Event&) {
                                show_key_ = !show_key_;
                                changed();
                            }))));
        parts.push_back(text_field("k-public", ET::ssh_public, form_.public_key, life_.guard([this](std::string v) {
            form_.public_key = std::move(v);
            changed();
        })));
        parts.push_back(passphrase_field(ET::ssh_paste_passphrase));
        break;
    case SshSource::File: {
        VNode row = h("div").cls("row").child(button(ET::ssh_choose).handle("click", life_.guard([this](Event&) { choose_file(); })));
        if (form_.file)
            row.add(h("span").cls("value").text_child(form_.file->name));
        parts.push_back(h("div")
                            .cls("field")
                            .child(h("label").text_child(ET::ssh_key_file))
                            .child(std::move(row))
                            .child(h("p").cls("muted").text_child(form_.file ? form_.file->algorithm + " " + form_.file->fingerprint
                                                                             : std::string(ET::ssh_file_note))));
        if (form_.file && form_.file->encrypted)
            parts.push_back(passphrase_field(ET::ssh_file_passphrase));
        break;
    }
    }
    // The sections differ by key, so an element of one source is never reused for another.
    static constexpr std::string_view keys[] = {"source-generate", "source-paste", "source-file"};
    return h("div").cls("ssh-source").keyed(keys[static_cast<int>(form_.source)]).kids(std::move(parts));
}

VNode SshKeyEditor::render()
{
    VNode form = h("form").cls("entry-form").handle("submit", life_.guard([this](Event& e) {
        e.prevent_default();
        save();
    }));
    form.add(error_line());
    form.add(h("div").cls("field").child(key_label_for("k-title", ET::title)).child(
        h("input").id("k-title").flag("autofocus", true).attr("value", form_.title).handle("input", life_.guard([this](Event& e) {
            form_.title = e.value();
            changed();
        }))));
    VNode choices = h("div").cls("field").child(h("label").text_child(ET::ssh_key));
    const std::pair<SshSource, std::string_view> sources[] = {
        {SshSource::Generate, ET::ssh_generate}, {SshSource::Paste, ET::ssh_paste}, {SshSource::File, ET::ssh_file}};
    for (const auto& [source, text] : sources)
        choices.add(h("label").cls("choice").child(
            h("input").attr("type", "radio").attr("name", "ssh-source").checked(form_.source == source).handle("change", life_.guard([this, source = source](Event&) {
                set_source(source);
            }))).text_child(text));
    form.add(std::move(choices));
    form.add(source_section());
    form.add(h("div").cls("field").child(key_label_for("k-notes", ET::notes)).child(
        h("textarea").id("k-notes").attr("rows", "3").attr("value", form_.notes).handle("input", life_.guard([this](Event& e) {
            form_.notes = e.value();
            changed();
        }))));
    form.add(error_line());
    form.add(actions(false));
    std::vector<VNode> body;
    body.push_back(std::move(form));
    ModalProps props{std::string(ET::ssh_title), life_.guard([this] { close(); }), life_.guard([this] { save(); }), dirty(), false};
    return modal_.render(props, std::move(body), actions(true));
}

} // namespace tarnwick::ui
