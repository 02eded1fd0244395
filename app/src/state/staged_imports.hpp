#pragma once
// The imports the user has previewed and not yet applied or cancelled. The import commands fill
// these in; until they exist nothing is ever staged, so the records carry no plan yet.

#include <optional>

namespace tarnwick::app {

// A previewed file import, waiting for the user's apply or cancel.
struct StagedFileImport {};

// Credentials handed over by the system's credential exchange (nothing hands any over on this
// platform), and a previewed credential import.
struct CredentialHandover {};
struct StagedCredentialImport {};

struct CredentialImport {
    std::optional<CredentialHandover> credential_handover;
    std::optional<StagedCredentialImport> staged;
};

}  // namespace tarnwick::app
