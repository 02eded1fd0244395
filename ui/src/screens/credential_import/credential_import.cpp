/*
 * Runs the import dialog as a small state machine held in stage_: Loading, then the preview,
 * Importing, and the report, with Failed reachable from either request. The constructor fetches,
 * run() applies, and each answer replaces stage_ and asks for a render, which draws whatever stage
 * it finds. close() is the common way out from the buttons and from the dialog itself; it first
 * sends the cancel request and calls on_close_ only once that is answered.
 */
#include "screens/credential_import/credential_import.hpp"

#include "logic/format.hpp"
#include "screens/credential_import/texts.hpp"

namespace tarnwick::ui {

namespace CT = credential_import_text;

VNode counts(const std::vector<KindCount>& list)
{
    VNode out = h("ul").cls("import-list");
    // ordered() takes its list by value, so the caller's vector keeps the order in which it was
    // received.
    for (const auto& c : ordered(list))
        out.add(h("li").child(h("span").cls("name").text_child(kind_label(c.kind))).child(
            h("span").cls("badge").text_child(std::to_string(c.count))));
    return out;
}

std::vector<VNode> refused_list(const std::vector<ImportRefused>& refused)
{
    std::vector<VNode> out;
    if (refused.empty())
        return out;
    out.push_back(h("h3").text_child(CT::refused));
    VNode list = h("ul").cls("import-list");
    // The kind goes through kind_label here too, so a refused "passkey" reads "Passkeys: "
    // followed by the reason.
    for (const auto& r : refused)
        list.add(h("li").child(h("span").cls("name").text_child(r.title)).child(
            h("span").cls("path").text_child(fill(CT::refused_reason, {kind_label(r.kind), r.reason}))));
    out.push_back(std::move(list));
    return out;
}

CredentialImportModal::CredentialImportModal(Host& host, MenuReporter* reporter, std::function<void()> on_close)
    : host_(host), modal_(host, reporter), on_close_(std::move(on_close))
{
    // Members are initialised before this body runs, so stage_ is already Loading and the first
    // render has something to show while the request is under way.
    call<CredentialImportPreview>(host_, "credential_import_fetch", Json::object(),
                                  life_.guard([this](Outcome<CredentialImportPreview> r) {
                                      if (r)
                                          stage_ = std::move(*r);
                                      else
                                          stage_ = Failed{r.error()};
                                      host_.request_render();
                                  }));
}

// Every way out drops what is staged, whatever the back end answers to that.
void CredentialImportModal::close()
{
    // closing_ is never set back, so repeated clicks send one cancel request and on_close_ runs at
    // most once.
    if (closing_)
        return;
    closing_ = true;
    // The outcome is not looked at: an error also ends in on_close_, so a failed cancel cannot
    // keep the dialog open.
    call<Nothing>(host_, "credential_import_cancel", Json::object(), life_.guard([this](Outcome<Nothing>) {
        // The callback removes this modal; a copy outlives it.
        if (auto done = on_close_)
            done();
    }));
}

void CredentialImportModal::run()
{
    // Import can start only from the preview. As stage_ becomes Importing before the request is
    // sent, a second click queued behind the first ends here and does not apply the import twice.
    if (!std::holds_alternative<CredentialImportPreview>(stage_))
        return;
    // This destroys the preview held in the variant, so references into it end here; the click
    // handlers capture only this for that reason.
    stage_ = Importing{};
    call<CredentialImportReport>(host_, "credential_import_apply", Json::object(),
                                 life_.guard([this](Outcome<CredentialImportReport> r) {
                                     if (r)
                                         stage_ = std::move(*r);
                                     else
                                         stage_ = Failed{r.error()};
                                     host_.request_render();
                                 }));
    // Shows the importing text without waiting for the answer, which asks for its own render.
    host_.request_render();
}

std::vector<VNode> CredentialImportModal::preview_view(const CredentialImportPreview& p)
{
    std::vector<VNode> body;
    body.push_back(h("p").cls("muted").text_child(fill(CT::into_group, {p.group_title})));
    body.push_back(counts(p.counts));
    // Filled as number and ending: the count goes in twice, once as digits and once through
    // plural() for the letters after "passkey". A count of zero leaves the line out.
    if (p.passkeys_held > 0)
        body.push_back(h("p").cls("muted").text_child(
            fill(CT::passkeys_held, {std::to_string(p.passkeys_held), plural(p.passkeys_held)})));
    if (p.passkeys_with_extensions > 0)
        body.push_back(h("p").cls("muted").text_child(fill(CT::with_extensions, {std::to_string(p.passkeys_with_extensions)})));
    // The loop variable refers to nodes of a temporary vector that lives until the loop ends, so
    // they can be moved out.
    for (auto& n : refused_list(p.refused))
        body.push_back(std::move(n));
    if (!p.dropped.empty()) {
        body.push_back(h("h3").text_child(CT::dropped));
        body.push_back(counts(p.dropped));
    }
    VNode titles = h("ul").cls("import-list");
    for (const auto& t : p.titles)
        titles.add(h("li").cls("name").text_child(t));
    // A details element without the open attribute starts folded, so a long list of titles does
    // not push the buttons away.
    body.push_back(h("details")
                       .cls("disclosure")
                       .child(h("summary").text_child(fill(CT::entries, {std::to_string(p.entries)})))
                       .child(std::move(titles)));
    // With no entries the Import button is disabled, while Cancel still works and drops the staged
    // data.
    body.push_back(h("div")
                       .cls("actions")
                       .child(button(CT::cancel).handle("click", life_.guard([this](Event&) { close(); })))
                       .child(button(CT::import)
                                  .cls("primary")
                                  .flag("disabled", p.entries == 0)
                                  .handle("click", life_.guard([this](Event&) { run(); }))));
    return body;
}

std::vector<VNode> CredentialImportModal::report_view(const CredentialImportReport& r)
{
    // The number comes from the list of imported entries, as the report has no count of its own.
    // The text holds the stem "entr", so entry_suffix has to supply the rest of the word, as in "1
    // entry".
    const auto n = static_cast<std::uint64_t>(r.imported.size());
    std::vector<VNode> body;
    body.push_back(h("p").cls("muted").text_child(fill(CT::imported, {std::to_string(n), entry_suffix(n), r.group_title})));
    if (r.passkeys_held > 0)
        body.push_back(h("p").cls("muted").text_child(fill(CT::report_held, {std::to_string(r.passkeys_held), plural(r.passkeys_held)})));
    for (auto& node : refused_list(r.refused))
        body.push_back(std::move(node));
    return body;
}

VNode CredentialImportModal::render()
{
    std::vector<VNode> body;
    // The closing row shared by the two end stages, report and failure. Its button goes through
    // close() as well, so the cancel request is sent even after a finished import.
    auto done_row = [this] {
        return h("div").cls("actions").child(
            button(CT::done).cls("primary").handle("click", life_.guard([this](Event&) { close(); })));
    };
    // The branches cover the five alternatives of Stage. The pointers from get_if point into
    // stage_ and hold only until it is assigned again, which nothing in render() does.
    if (std::holds_alternative<Loading>(stage_)) {
        body.push_back(h("p").cls("muted").text_child(CT::fetching));
    } else if (auto* p = std::get_if<CredentialImportPreview>(&stage_)) {
        body = preview_view(*p);
    } else if (std::holds_alternative<Importing>(stage_)) {
        body.push_back(h("p").cls("muted").text_child(CT::importing));
    } else if (auto* r = std::get_if<CredentialImportReport>(&stage_)) {
        body = report_view(*r);
        body.push_back(done_row());
    } else if (auto* f = std::get_if<Failed>(&stage_)) {
        body.push_back(h("p").role("alert").cls("error").text_child(f->text));
        body.push_back(done_row());
    }
    // While Loading or Importing the body has no buttons, so this callback is the only way to
    // close() that the dialog is given then.
    ModalProps props{std::string(CT::title), life_.guard([this] { close(); }), nullptr, false, false};
    return modal_.render(props, std::move(body));
}

} // namespace tarnwick::ui
