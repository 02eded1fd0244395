#pragma once
// The 1Password attachment import: the staged plan shown, then applied or dropped.
#include "logic/bridge.hpp"
#include "screens/file_import/file_import_records.hpp"
#include "logic/lifetime.hpp"
#include "screens/modal/modal.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::ui {

// One list item per file: its name and its size.
VNode files_list(const std::vector<FilePlanned>& files);
// The held-back items, then the refused ones, each under its heading when there are any.
std::vector<VNode> held_and_refused(const std::vector<FileHeld>& held, const std::vector<FileRefused>& refused);

struct FileImportProps {
    FileImportPreview preview;
    std::function<void()> on_close;
};

class FileImportModal {
public:
    FileImportModal(Host& host, MenuReporter* reporter, FileImportProps props);
    FileImportModal(const FileImportModal&) = delete;
    FileImportModal& operator=(const FileImportModal&) = delete;

    VNode render();

private:
    void save();
    void cancel();
    void done();
    std::vector<VNode> preview_view();
    std::vector<VNode> report_view();

    Host& host_;
    Lifetime life_;
    Modal modal_;
    FileImportProps props_;
    bool busy_ = false, closing_ = false;
    std::optional<std::string> error_;
    std::optional<FileImportReport> report_;
};

} // namespace tarnwick::ui
