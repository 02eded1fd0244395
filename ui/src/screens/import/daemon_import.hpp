#pragma once
// The takeover of the headless sync daemon: its plan shown, the import run, and the report kept
// on screen only when the daemon could not be stopped.
#include "logic/bridge.hpp"
#include "screens/import/import_report.hpp"
#include "logic/lifetime.hpp"
#include "logic/records.hpp"
#include "screens/modal/modal.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::ui {

struct ImportModalProps {
    ImportPlan plan;
    std::function<void()> on_close;
    std::function<void(std::vector<std::string>)> on_imported;
};

class ImportModal {
public:
    ImportModal(Host& host, MenuReporter* reporter, ImportModalProps props);
    ImportModal(const ImportModal&) = delete;
    ImportModal& operator=(const ImportModal&) = delete;

    VNode render();
    bool busy() const { return busy_; }

private:
    void run();
    void close();
    void imported(std::vector<std::string> paths);
    std::vector<VNode> plan_view();
    std::vector<VNode> report_view();

    Host& host_;
    Lifetime life_;
    Modal modal_;
    ImportModalProps props_;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<ImportReport> report_;
};

} // namespace tarnwick::ui
