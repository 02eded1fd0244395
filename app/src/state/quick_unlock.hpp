#pragma once
// Quick unlock's part of the shared state: the store of the keys kept in memory for databases the
// user chose to unlock quickly, the system password prompt that guards a key's release, and the
// databases opened with their master password since start.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "state/guarded.hpp"
#include "state/locked_key.hpp"
#include "state/path_set.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

struct UnlockError {
    enum class Kind { Cancelled, LockedOut, Unavailable, NoKey, NeedsPrompt, Failed };
    Kind kind = Kind::NoKey;
    std::string text = {};  // Unavailable and Failed only

    static UnlockError cancelled() { return {Kind::Cancelled}; }
    static UnlockError no_key() { return {Kind::NoKey}; }
    static UnlockError unavailable(std::string reason) { return {Kind::Unavailable, std::move(reason)}; }
    static UnlockError failed(std::string reason) { return {Kind::Failed, std::move(reason)}; }
    // "cancelled", "locked out", "no key is stored", "the key needs the prompt", or the text.
    std::string message() const;
};

using UnlockResult = kdbxmill::Result<void, UnlockError>;

// The system's own password prompt: proof that the logged-in user is at the keyboard.
class UnlockPrompt {
public:
    virtual ~UnlockPrompt() = default;
    // Why the prompt cannot be used, or none when it can.
    virtual std::optional<std::string> unavailable() = 0;
    // Asks, and returns once the user answered or the prompt failed.
    virtual UnlockResult confirm() = 0;
};

// The prompt of a store that was given no system prompt: never available, so no key is released.
class NoUnlockPrompt final : public UnlockPrompt {
public:
    std::optional<std::string> unavailable() override;
    UnlockResult confirm() override;
};

class UnlockStore {
public:
    virtual ~UnlockStore() = default;
    virtual std::optional<std::string> unavailable() = 0;
    // Whether the store may ask the user now.
    virtual bool can_prompt() const = 0;
    virtual bool has_key(const std::filesystem::path& database) const = 0;
    // The key, once the user passed the prompt; the title is what a store may show in it.
    virtual kdbxmill::Result<kdbxmill::SecretKey32, UnlockError> load(const std::filesystem::path& database,
                                                                      std::string_view title) = 0;
    // Keeps the key for the database, wiping one kept before.
    virtual UnlockResult store(const std::filesystem::path& database, const kdbxmill::SecretKey32& key) = 0;
    // Removes and wipes the database's key; NoKey when none is kept.
    virtual UnlockResult forget(const std::filesystem::path& database) = 0;
};

// Keys in locked process memory only: never on disk or in the keyring; they end with the process.
// Paths that are equal component by component name the same key.
class MemoryUnlockStore final : public UnlockStore {
public:
    explicit MemoryUnlockStore(std::unique_ptr<UnlockPrompt> prompt) : prompt_(std::move(prompt)) {}

    std::optional<std::string> unavailable() override { return prompt_->unavailable(); }
    bool can_prompt() const override { return true; }
    bool has_key(const std::filesystem::path& database) const override;
    kdbxmill::Result<kdbxmill::SecretKey32, UnlockError> load(const std::filesystem::path& database,
                                                              std::string_view title) override;
    UnlockResult store(const std::filesystem::path& database, const kdbxmill::SecretKey32& key) override;
    UnlockResult forget(const std::filesystem::path& database) override;

private:
    std::unique_ptr<UnlockPrompt> prompt_;
    // Held for map operations only, never while the prompt is shown.
    mutable std::mutex mutex_;
    std::unordered_map<std::filesystem::path, LockedKey32, PathComponentsHash, PathComponentsEqual> keys_;
};

struct QuickUnlock {
    std::unique_ptr<UnlockStore> store;
    // Databases opened with their master password (or key file) in this run; it only grows.
    Guarded<PathSet> opened_this_run;
};

}  // namespace tarnwick::app
