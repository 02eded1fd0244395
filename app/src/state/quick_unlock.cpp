#include "state/quick_unlock.hpp"

#include "config/remembered_databases.hpp"

namespace tarnwick::app {

std::string UnlockError::message() const
{
    return "no key is stored";
}

bool MemoryUnlockStore::Less::operator()(const std::filesystem::path& a, const std::filesystem::path& b) const
{
    return config::path_components(a) < config::path_components(b);
}

bool MemoryUnlockStore::has_key(const std::filesystem::path& database) const
{
    const std::lock_guard lock(mutex_);
    return keys_.contains(database);
}

void MemoryUnlockStore::store(const std::filesystem::path& database, const kdbxmill::SecretKey32& key)
{
    const std::lock_guard lock(mutex_);
    keys_.insert_or_assign(database, key);
}

kdbxmill::Result<void, UnlockError> MemoryUnlockStore::forget(const std::filesystem::path& database)
{
    const std::lock_guard lock(mutex_);
    if (keys_.erase(database) == 0)
        return kdbxmill::fail(UnlockError{});
    return {};
}

}  // namespace tarnwick::app
