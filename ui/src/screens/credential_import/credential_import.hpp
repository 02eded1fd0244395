#pragma once
// The credential hand-over import: the staged hand-over fetched and shown by kind, then
// imported or dropped. Every way out drops what is staged.
#include "logic/bridge.hpp"
#include "screens/credential_import/credential_records.hpp"
#include "logic/lifetime.hpp"
#include "screens/modal/modal.hpp"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::ui {

// One list item per kind, in display order: its label and its count.
VNode counts(const std::vector<KindCount>& list);
// The refused credentials under their heading, with kind and reason; nothing when there are none.
std::vector<VNode> refused_list(const std::vector<ImportRefused>& refused);

class CredentialImportModal {
public:
    // Fetches the staged hand-over at once.
    CredentialImportModal(Host& host, MenuReporter* reporter, std::function<void()> on_close);
    CredentialImportModal(const CredentialImportModal&) = delete;
    CredentialImportModal& operator=(const CredentialImportModal&) = delete;

    VNode render();

    struct Loading {};
    struct Importing {};
    struct Failed {
        std::string text;
    };
    using Stage = std::variant<Loading, CredentialImportPreview, Importing, CredentialImportReport, Failed>;
    const Stage& stage() const { return stage_; }

private:
    void run();
    void close();
    std::vector<VNode> preview_view(const CredentialImportPreview& p);
    std::vector<VNode> report_view(const CredentialImportReport& r);

    Host& host_;
    Lifetime life_;
    Modal modal_;
    std::function<void()> on_close_;
    Stage stage_ = Loading{};
    bool closing_ = false;
};

} // namespace tarnwick::ui
