#pragma once
// The imports the user has previewed and not yet applied or cancelled, and what a platform's
// credential exchange handed over. They hold the imported secrets: dropping one (a lock, a cancel,
// the start of an apply, the state's release at exit) zeroes them first.

#include <filesystem>
#include <optional>
#include <vector>

#include "import/import_item.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

// A previewed 1Password file import: the export chosen and the items read from it.
struct StagedFileImport {
    std::filesystem::path path;
    std::vector<imports::ExportItem> items;

    StagedFileImport() = default;
    StagedFileImport(std::filesystem::path chosen, std::vector<imports::ExportItem> read)
        : path(std::move(chosen)), items(std::move(read))
    {
    }
    StagedFileImport(StagedFileImport&&) noexcept = default;
    StagedFileImport& operator=(StagedFileImport&& other) noexcept
    {
        imports::drop_export_items(items);
        path = std::move(other.path);
        items = std::move(other.items);
        return *this;
    }
    ~StagedFileImport() { imports::drop_export_items(items); }
};

// The data a platform's credential exchange handed over, unread (nothing hands any over on this
// platform).
struct CredentialHandover {
    kdbxmill::SecretBytes data;
};

// A converted hand-over waiting for its apply.
struct StagedCredentialImport {
    imports::ImportBatch batch;

    StagedCredentialImport() = default;
    explicit StagedCredentialImport(imports::ImportBatch staged) : batch(std::move(staged)) {}
    StagedCredentialImport(StagedCredentialImport&&) noexcept = default;
    StagedCredentialImport& operator=(StagedCredentialImport&& other) noexcept
    {
        imports::wipe_handover_items(batch.vaults);
        batch = std::move(other.batch);
        return *this;
    }
    ~StagedCredentialImport() { imports::wipe_handover_items(batch.vaults); }
};

struct CredentialImport {
    std::optional<CredentialHandover> credential_handover;
    std::optional<StagedCredentialImport> staged;
};

}  // namespace tarnwick::app
