/*
 * Keeps quick-unlock keys in a mutex-guarded map and releases a copy only after the prompt
 * confirms. Loading looks the key up twice, before and after the prompt, because the mutex is free
 * while the user answers. The prompt used when none is set up refuses each request, so loading
 * then fails.
 */
#include "state/quick_unlock.hpp"

namespace tarnwick::app {

std::string UnlockError::message() const
{
    // Unavailable and Failed leave the switch and return their own text.
    switch (kind) {
    case Kind::Cancelled:
        return "cancelled";
    case Kind::LockedOut:
        return "locked out";
    case Kind::NoKey:
        return "no key is stored";
    case Kind::NeedsPrompt:
        return "the key needs the prompt";
    case Kind::Unavailable:
    case Kind::Failed:
        break;
    }
    return text;
}

namespace {

constexpr std::string_view no_prompt_text = "no system password prompt is set up";

}  // namespace

std::optional<std::string> NoUnlockPrompt::unavailable()
{
    return std::string(no_prompt_text);
}

UnlockResult NoUnlockPrompt::confirm()
{
    return kdbxmill::fail(UnlockError::unavailable(std::string(no_prompt_text)));
}

bool MemoryUnlockStore::has_key(const std::filesystem::path& database) const
{
    const std::lock_guard lock(mutex_);
    // The answer can be out of date once the mutex is released, so load searches again.
    return keys_.contains(database);
}

kdbxmill::Result<kdbxmill::SecretKey32, UnlockError> MemoryUnlockStore::load(const std::filesystem::path& database,
                                                                             std::string_view)
{
    // A database without a key costs the user no system dialog.
    if (!has_key(database))
        return kdbxmill::fail(UnlockError::no_key());
    // A refused or failed prompt returns its error here, before the key is touched.
    TRY(prompt_->confirm());
    // The key may have been forgotten while the dialog was open.
    const std::lock_guard lock(mutex_);
    const auto found = keys_.find(database);
    if (found == keys_.end())
        return kdbxmill::fail(UnlockError::no_key());
    return found->second.copy();
}

UnlockResult MemoryUnlockStore::store(const std::filesystem::path& database, const kdbxmill::SecretKey32& key)
{
    // Built before the mutex is taken: if mapping the page throws, the map still holds the earlier
    // key.
    LockedKey32 locked(key);
    const std::lock_guard lock(mutex_);
    // For a path already present, the move assignment releases the old page, which wipes it.
    keys_.insert_or_assign(database, std::move(locked));
    return {};
}

UnlockResult MemoryUnlockStore::forget(const std::filesystem::path& database)
{
    const std::lock_guard lock(mutex_);
    // Erasing runs the key's destructor, which does the wiping.
    if (keys_.erase(database) == 0)
        return kdbxmill::fail(UnlockError::no_key());
    return {};
}

}  // namespace tarnwick::app
