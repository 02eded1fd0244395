#pragma once
// A database with its sync state in a temporary directory, and a client for it, for the tests of
// the sync steps.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"
#include "sync/sync_seams.hpp"
#include "sync/webdav_client.hpp"

namespace tarnwick::testing {

// A client for the address with "anna"/"secret", the given local paths and backup count; a test
// failure (and none) when it cannot be built.
std::shared_ptr<const sync::Client> client_for(std::string remote_url, const std::filesystem::path& database,
                                               const std::filesystem::path& state_file, std::size_t backups_to_keep,
                                               sync::ClientOptions options = {});

struct SyncFiles {
    TempDir dir;
    ManualClock clock;

    // <dir>/Passwords.kdbx
    std::filesystem::path database() const { return dir / "Passwords.kdbx"; }
    // <dir>/sync/0123456789abcdef.toml, its directory not made yet.
    std::filesystem::path state_file() const { return dir / "sync" / "0123456789abcdef.toml"; }
    // The real file operations with the manual clock.
    sync::SyncSeams seams() const { return sync::SyncSeams{.clock = &clock}; }
    // The time text of the manual clock now.
    std::string now() const;
};

// The text after a KDBX file's signature: what a download, or theirs, may put in the database
// file's place.
inline std::string kdbx(std::string_view text)
{
    return std::string("\x03\xd9\xa2\x9a\x67\xfb\x4b\xb5", 8) + std::string(text);
}

}  // namespace tarnwick::testing
