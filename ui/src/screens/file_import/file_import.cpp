#include "screens/file_import/file_import.hpp"

#include "logic/format.hpp"
#include "screens/file_import/texts.hpp"

namespace tarnwick::ui {

namespace FT = file_import_text;

namespace {

template <class Item>
VNode titled_reasons(const std::vector<Item>& items)
{
    VNode list = h("ul").cls("import-list");
    for (const auto& i : items)
        list.add(h("li").child(h("span").cls("name").text_child(i.title)).child(h("span").cls("path").text_child(i.reason)));
    return list;
}

} // namespace

VNode files_list(const std::vector<FilePlanned>& files)
{
    VNode list = h("ul").cls("import-list");
    for (const auto& f : files)
        list.add(h("li").child(h("span").cls("path").text_child(f.name)).child(h("span").cls("badge").text_child(size_text(f.size))));
    return list;
}

std::vector<VNode> held_and_refused(const std::vector<FileHeld>& held, const std::vector<FileRefused>& refused)
{
    std::vector<VNode> out;
    if (!held.empty()) {
        out.push_back(h("h3").text_child(FT::held_back));
        out.push_back(titled_reasons(held));
    }
    if (!refused.empty()) {
        out.push_back(h("h3").text_child(FT::refused));
        out.push_back(titled_reasons(refused));
    }
    return out;
}

FileImportModal::FileImportModal(Host& host, MenuReporter* reporter, FileImportProps props)
    : host_(host), modal_(host, reporter), props_(std::move(props))
{
}

void FileImportModal::done()
{
    // The callback removes this modal; a copy outlives it.
    if (auto close = props_.on_close)
        close();
}

// The staged plan is dropped whether or not the import ran; nothing staged is no failure.
void FileImportModal::cancel()
{
    if (closing_)
        return;
    closing_ = true;
    call<Nothing>(host_, "import_files_cancel", Json::object(), life_.guard([this](Outcome<Nothing>) { done(); }));
}

void FileImportModal::save()
{
    if (busy_ || report_ || !can_save(props_.preview))
        return;
    busy_ = true;
    call<FileImportReport>(host_, "import_files_apply", Json::object(), life_.guard([this](Outcome<FileImportReport> r) {
        busy_ = false;
        if (r) {
            report_ = std::move(*r);
            error_.reset();
        } else {
            error_ = r.error();
        }
        host_.request_render();
    }));
    host_.request_render();
}

std::vector<VNode> FileImportModal::preview_view()
{
    const FileImportPreview& p = props_.preview;
    std::vector<VNode> body;
    body.push_back(h("p").cls("muted").text_child(FT::unencrypted));
    if (!p.attach.empty()) {
        body.push_back(h("h3").text_child(FT::onto_existing));
        VNode list = h("ul").cls("import-list");
        for (const auto& a : p.attach)
            list.add(h("li").child(h("span").cls("name").text_child(a.title)).child(files_list(a.files)));
        body.push_back(std::move(list));
    }
    if (!p.new_entries.empty()) {
        body.push_back(h("h3").text_child(fill(FT::new_entries, {p.group_title})));
        VNode list = h("ul").cls("import-list");
        for (const auto& e : p.new_entries)
            list.add(h("li")
                         .child(h("span").cls("name").text_child(e.title))
                         .child(h("span").cls("path").text_child(e.reason))
                         .child(files_list(e.files)));
        body.push_back(std::move(list));
    }
    if (!p.skipped.empty()) {
        body.push_back(h("h3").text_child(FT::already_here));
        body.push_back(files_list(p.skipped));
    }
    for (auto& n : held_and_refused(p.held, p.refused))
        body.push_back(std::move(n));
    const std::uint64_t files = planned_files(p);
    body.push_back(h("p").cls("muted").text_child(fill(FT::total, {std::to_string(files), plural(files), size_text(p.total_bytes)})));
    if (error_)
        body.push_back(h("p").role("alert").cls("error").text_child(*error_));
    body.push_back(h("div")
                       .cls("actions")
                       .child(button(FT::cancel).handle("click", life_.guard([this](Event&) { cancel(); })))
                       .child(button(FT::save)
                                  .cls("primary")
                                  .flag("disabled", busy_ || !can_save(p))
                                  .handle("click", life_.guard([this](Event&) { save(); }))));
    return body;
}

std::vector<VNode> FileImportModal::report_view()
{
    const FileImportReport& r = *report_;
    const auto made = static_cast<std::uint64_t>(r.imported.size());
    std::vector<VNode> body;
    body.push_back(h("p").text_child(fill(FT::report, {std::to_string(r.attached), plural(r.attached), std::to_string(made),
                                                       entry_suffix(made), std::to_string(r.skipped)})));
    for (auto& n : held_and_refused(r.held, r.refused))
        body.push_back(std::move(n));
    body.push_back(h("div").cls("actions").child(
        button(FT::done).cls("primary").handle("click", life_.guard([this](Event&) { done(); }))));
    return body;
}

VNode FileImportModal::render()
{
    ModalProps props{std::string(FT::title), life_.guard([this] { cancel(); }), nullptr, false, false};
    return modal_.render(props, report_ ? report_view() : preview_view());
}

} // namespace tarnwick::ui
