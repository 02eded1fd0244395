#pragma once
// The sync engine's only way to the open vault. The application implements it for one database;
// the engine calls it on the pass's thread, and the host orders those calls with the rest of the
// application through its own shared state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "sync/sync_error.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

// What a merge did, one text per change made and per warning raised, in the merge's order.
struct MergeSummary {
    std::vector<std::string> changes;
    std::vector<std::string> warnings;
    friend bool operator==(const MergeSummary&, const MergeSummary&) = default;
};

// Why the host did not merge the server's copy.
struct MergeRefusal {
    // The server's copy has another master key: it is kept as a conflict copy marked rekeyed.
    struct Rekeyed {
        friend bool operator==(const Rekeyed&, const Rekeyed&) = default;
    };
    // Any other failure: the copy is kept as an ordinary conflict copy and the text dropped.
    struct Refused {
        std::string text;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    // No vault of this database is open to merge into: the pass fails as unavailable.
    struct Unavailable {
        std::string text;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };

    // Declaration order is code order.
    enum class Code : std::uint8_t { Rekeyed, Refused, Unavailable };
    std::variant<Rekeyed, Refused, Unavailable> value;

    Code code() const { return static_cast<Code>(value.index()); }
    template <class Payload>
    const Payload* get() const { return std::get_if<Payload>(&value); }
    friend bool operator==(const MergeRefusal&, const MergeRefusal&) = default;
};

// The database file as the host's merge saved it, which the engine uploads byte for byte.
struct MergedRemote {
    std::vector<std::uint8_t> bytes;
    MergeSummary summary;
};

class SyncHost {
public:
    virtual ~SyncHost() = default;

    // The digest the open vault recorded for its file at its last read or write, when the open
    // vault is this database; none otherwise.
    virtual std::optional<std::string> vault_sha256() const = 0;
    // Opens the server's bytes with the vault's key, merges them in, saves the vault under
    // lock_database and answers the file's bytes after that save.
    virtual kdbxmill::Result<MergedRemote, MergeRefusal> merge_remote(std::span<const std::uint8_t> remote) = 0;
    // Brings the open vault of this database back in step with its file; success when none is
    // open. On failure the host has locked the vault.
    virtual kdbxmill::Result<void, SyncError> reload() = 0;
    // Whether the bytes open with the open vault's key; asked only while vault_sha256 answers. A
    // host may keep what it opened for the reload that follows, once the bytes are the file's.
    virtual bool opens_with_key(std::span<const std::uint8_t> bytes) const = 0;
};

}  // namespace tarnwick::sync
