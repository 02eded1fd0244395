#pragma once
// Quick unlock's part of the shared state: the store of the keys kept in memory for databases the
// user chose to unlock quickly, and the databases opened with their master password since start.
// The system password prompt that guards a key's release joins the store with the unlock commands.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "state/guarded.hpp"
#include "state/path_set.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

struct UnlockError {
    enum class Kind { NoKey };
    Kind kind = Kind::NoKey;
    // "no key is stored"
    std::string message() const;
};

class UnlockStore {
public:
    virtual ~UnlockStore() = default;
    virtual bool has_key(const std::filesystem::path& database) const = 0;
    // Keeps the key for the database, wiping one kept before.
    virtual void store(const std::filesystem::path& database, const kdbxmill::SecretKey32& key) = 0;
    // Removes and wipes the database's key; NoKey when none is kept.
    virtual kdbxmill::Result<void, UnlockError> forget(const std::filesystem::path& database) = 0;
};

// Keys in process memory only: they end with the process.
class MemoryUnlockStore final : public UnlockStore {
public:
    bool has_key(const std::filesystem::path& database) const override;
    void store(const std::filesystem::path& database, const kdbxmill::SecretKey32& key) override;
    kdbxmill::Result<void, UnlockError> forget(const std::filesystem::path& database) override;

private:
    struct Less {
        bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
    };
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, kdbxmill::SecretKey32, Less> keys_;
};

struct QuickUnlock {
    std::unique_ptr<UnlockStore> store;
    // Databases opened with their master password in this run.
    Guarded<PathSet> opened_with_password;
};

}  // namespace tarnwick::app
