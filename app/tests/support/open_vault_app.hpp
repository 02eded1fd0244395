#pragma once
// The application with a database file on disk, remembered and opened through vault_open, for
// the tests of the commands that read and change the open vault.

#include <filesystem>
#include <string>
#include <string_view>

#include "format/database_file.hpp"
#include "support/app_fixture.hpp"

namespace tarnwick::app::testing {

class OpenVaultApp : public AppFixture {
public:
    // The database is written under the test password as Vault.kdbx and opened.
    explicit OpenVaultApp(const kdbxmill::Database& db);

    std::filesystem::path database() const { return dir / "Vault.kdbx"; }
    // The file's bytes as they are now.
    std::string file_bytes() const;
    // A call that must answer; its JSON text.
    std::string answer(std::string_view name, std::string_view json = "{}");
};

}  // namespace tarnwick::app::testing
