#pragma once
// A sync host for tests: it answers what the test set and counts what the engine asked.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sync/sync_host.hpp"

namespace tarnwick::testing {

class FakeSyncHost final : public sync::SyncHost {
public:
    // The open vault's digest; none: no vault of this database is open.
    std::optional<std::string> vault_digest;
    // Whether bytes open with the vault's key.
    std::function<bool(std::span<const std::uint8_t>)> opens = [](auto) { return true; };
    // By default the host has no vault to merge into.
    std::function<kdbxmill::Result<sync::MergedRemote, sync::MergeRefusal>(std::span<const std::uint8_t>)> merge =
        [](auto) {
            return kdbxmill::Result<sync::MergedRemote, sync::MergeRefusal>(kdbxmill::fail(
                sync::MergeRefusal{sync::MergeRefusal::Unavailable{"the database is locked or another one is open"}}));
        };
    std::optional<sync::SyncError> reload_error;

    mutable int key_checks = 0;
    int merges = 0;
    int reloads = 0;

    std::optional<std::string> vault_sha256() const override { return vault_digest; }
    kdbxmill::Result<sync::MergedRemote, sync::MergeRefusal> merge_remote(std::span<const std::uint8_t> remote) override
    {
        ++merges;
        return merge(remote);
    }
    kdbxmill::Result<void, sync::SyncError> reload() override
    {
        ++reloads;
        if (reload_error)
            return kdbxmill::fail(*reload_error);
        return {};
    }
    bool opens_with_key(std::span<const std::uint8_t> bytes) const override
    {
        ++key_checks;
        return opens(bytes);
    }
};

}  // namespace tarnwick::testing
