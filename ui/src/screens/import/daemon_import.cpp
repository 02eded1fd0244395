/*
 * Shows what a takeover from the daemon would bring, runs it on request, and then either hands the
 * imported paths to the owner or stays open to report. render() shows the plan until report_ is
 * set, and the report from then on. report_ is set only when the import worked but came back with
 * a unit error; without one, run() goes straight to on_imported.
 */
#include "screens/import/daemon_import.hpp"

#include "logic/format.hpp"
#include "screens/import/texts.hpp"

#include <algorithm>

namespace tarnwick::ui {

namespace IT = import_text;

ImportModal::ImportModal(Host& host, MenuReporter* reporter, ImportModalProps props)
    : host_(host), modal_(host, reporter), props_(std::move(props))
{
}

void ImportModal::close()
{
    // The callback may remove this modal; a copy outlives it.
    if (auto done = props_.on_close)
        done();
}

void ImportModal::imported(std::vector<std::string> paths)
{
    // Runs from a copy for the same reason as in close(): the callback may destroy this modal and
    // props_ with it.
    if (auto done = props_.on_imported)
        done(std::move(paths));
}

void ImportModal::run()
{
    // A second click while the import runs is ignored; busy_ falls only when the answer is in.
    if (busy_)
        return;
    busy_ = true;
    call<ImportReport>(host_, "import_daemon_apply", Json::object(), life_.guard([this](Outcome<ImportReport> r) {
        busy_ = false;
        if (!r) {
            error_ = r.error();
            return host_.request_render();
        }
        // Returns without asking for a drawing, because the callback may already have removed this
        // modal.
        if (!r->unit_error)
            return imported(std::move(r->imported));
        report_ = std::move(*r);
        host_.request_render();
    }));
    // Draws at once, so the import button is disabled while the command runs.
    host_.request_render();
}

std::vector<VNode> ImportModal::plan_view()
{
    std::vector<VNode> body;
    body.push_back(h("p").text_child(IT::intro));
    VNode list = h("ul").cls("import-list");
    for (const auto& d : props_.plan.databases) {
        VNode item = h("li");
        item.add(h("span").cls("name").text_child(d.name));
        item.add(h("span").cls("path").text_child(d.local_path));
        item.add(h("span").cls("path").text_child(d.remote_url));
        const auto& existing = props_.plan.existing;
        // A database counts as known when its local path is in the plan's list of existing ones.
        if (std::find(existing.begin(), existing.end(), d.local_path) != existing.end())
            item.add(h("span").cls("badge").text_child(IT::already_known));
        list.add(std::move(item));
    }
    body.push_back(std::move(list));
    if (props_.plan.unit_present)
        body.push_back(h("p").cls("muted").text_child(IT::unit_note));
    if (error_)
        body.push_back(h("p").role("alert").cls("error").text_child(*error_));
    body.push_back(h("div")
                       .cls("actions")
                       .child(button(IT::cancel).handle("click", life_.guard([this](Event&) { close(); })))
                       .child(button(props_.plan.unit_present ? IT::import_and_stop : IT::import)
                                  .cls("primary")
                                  .flag("disabled", busy_)
                                  .handle("click", life_.guard([this](Event&) { run(); }))));
    return body;
}

std::vector<VNode> ImportModal::report_view()
{
    // Needs report_ to be set, which render() checks. The count fills the first place of the text
    // and its plural ending the second.
    const auto n = static_cast<std::uint64_t>(report_->imported.size());
    std::vector<VNode> body;
    body.push_back(h("p").text_child(fill(IT::imported, {std::to_string(n), plural(n)})));
    body.push_back(h("p").role("alert").cls("error").text_child(std::string(IT::not_stopped) + report_->unit_error.value_or("")));
    body.push_back(h("p").text_child(IT::by_hand));
    body.push_back(h("pre").cls("log").text_child(IT::stop_command));
    // Hands over the same paths a run without a unit error would have passed on, only after the
    // user has read the report.
    body.push_back(h("div").cls("actions").child(button(IT::done).cls("primary").handle("click", life_.guard([this](Event&) {
        imported(report_->imported);
    }))));
    return body;
}

VNode ImportModal::render()
{
    ModalProps props{std::string(IT::title), life_.guard([this] { close(); }), nullptr, false, false};
    return modal_.render(props, report_ ? report_view() : plan_view());
}

} // namespace tarnwick::ui
