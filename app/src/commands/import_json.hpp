#pragma once
// The import records as the page reads them: the file import's preview and report, the credential
// import's report, the daemon's plan and the report of its takeover, members in their wire order.

#include "import/daemon/daemon_setup.hpp"
#include "import/file_import/file_import_records.hpp"
#include "json/json_writer.hpp"
#include "vault/edit/import_report.hpp"

namespace tarnwick::app {

void write_file_import_preview(JsonWriter& out, const imports::FileImportPreview& preview);
void write_file_import_report(JsonWriter& out, const imports::FileImportReport& report);
void write_credential_import_report(JsonWriter& out, const vault::CredentialImportReport& report);
void write_daemon_plan(JsonWriter& out, const imports::ImportPlan& plan);
// The takeover's report: the databases taken over, and why the daemon's unit could not be
// stopped and disabled (null when it was, or when there was none).
void write_daemon_report(JsonWriter& out, const std::vector<std::filesystem::path>& imported,
                         const std::optional<std::string>& unit_error);

}  // namespace tarnwick::app
