#pragma once
// The one error of the sync engine. Its display text is what the user finally reads (the state
// file's last error, the status, the tray, the sync commands); callers tell variants apart by
// tag, never by text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "system/file_ops.hpp"
#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

struct SyncError {
    struct Config { std::string text; };
    // A download larger than the engine accepts.
    struct TooLarge { std::string name; std::uint64_t size = 0; };
    // A system error, shown with nothing added.
    struct Io { kdbxmill::IoError error; };
    // The HTTP client failed before a status arrived; its own text.
    struct Http { std::string text; };
    struct Webdav { std::uint16_t status = 0; std::string target; };
    struct Listing { std::string text; };
    struct NoVersion { std::string target; };
    struct State { std::string text; };
    struct Merge { std::string text; };
    // The open database could not take part in the pass just now; the status shows it as deferred.
    struct Unavailable { std::string text; };
    struct Watcher { std::string text; };
    // Bytes that would have replaced the database file without being a KDBX file at all.
    struct NotDatabase { std::string name; };

    // Declaration order is tag order.
    enum class Tag : std::uint8_t {
        Config, TooLarge, Io, Http, Webdav, Listing, NoVersion, State, Merge, Unavailable, Watcher, NotDatabase
    };
    std::variant<Config, TooLarge, Io, Http, Webdav, Listing, NoVersion, State, Merge, Unavailable, Watcher,
                 NotDatabase>
        value;

    static SyncError config(std::string text) { return SyncError{Config{std::move(text)}}; }
    static SyncError io(kdbxmill::IoError error) { return SyncError{Io{std::move(error)}}; }

    Tag tag() const { return static_cast<Tag>(value.index()); }
    template <class Payload>
    const Payload* get() const { return std::get_if<Payload>(&value); }
    std::string message() const;
};

// "412 Precondition Failed": the code and its reason phrase as the HTTP status code registry names
// it, or "<unknown status code>" for a code it does not name.
std::string status_text(std::uint16_t status);

// A failed access to the system keyring, with the keyring's description.
struct KeyringError {
    std::string text;
    std::string message() const { return "keyring: " + text; }
};

// The whole file, or nothing when there is no such file; any other failure is SyncError::Io.
kdbxmill::Result<std::optional<std::vector<std::uint8_t>>, SyncError> read_if_present(
    const std::filesystem::path& path, const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::sync
