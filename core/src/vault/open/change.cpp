#include "vault/open/change.hpp"

namespace tarnwick::vault {

kdbxmill::Result<ChangeSession, VaultError> ChangeSession::begin(OpenVault& vault)
{
    store::FileLock lock = TRY_WITH(store::lock_database(vault.path_, *vault.seams_.files), VaultError::io);
    TRY(vault.reload_if_changed());
    // A release still running would contend with the copy for the allocator; changes come far
    // enough apart that this rarely waits.
    vault.releaser_.wait();
    return ChangeSession(vault, std::move(lock), vault.db_.snapshot());
}

ChangeSession::ChangeSession(OpenVault& vault, store::FileLock lock, kdbxmill::Database copy)
    : vault_(&vault), lock_(std::move(lock)), copy_(std::move(copy))
{
    // The database is about to change: searches from here on index it anew.
    vault.search_index_.forget();
}

ChangeSession::ChangeSession(ChangeSession&& other) noexcept
    : vault_(std::exchange(other.vault_, nullptr)),
      lock_(std::move(other.lock_)),
      copy_(std::move(other.copy_)),
      old_key_(std::move(other.old_key_))
{
    other.copy_.reset();
    other.old_key_.reset();
}

ChangeSession::~ChangeSession()
{
    if (vault_ == nullptr)
        return;
    if (old_key_)
        vault_->key_ = std::move(*old_key_);
    // Assigning into the vault's own Database keeps its address, so handles on it stay valid.
    if (copy_) {
        vault_->db_ = std::move(*copy_);
        vault_->search_index_.forget();
    }
}

kdbxmill::Database& ChangeSession::database()
{
    return vault_->db_;
}

void ChangeSession::replace_database(kdbxmill::Database db)
{
    // The vault's own Database object takes the new one, so handles on it stay valid.
    kdbxmill::Database replaced = std::move(vault_->db_);
    vault_->db_ = std::move(db);
    vault_->releaser_.release(std::move(replaced));
}

void ChangeSession::replace_key(kdbxmill::DatabaseKey key)
{
    if (!old_key_)
        old_key_ = std::move(vault_->key_);
    vault_->key_ = std::move(key);
}

kdbxmill::Result<SavedFile, VaultError> ChangeSession::save(const BytesCheck& check)
{
    SaveOutcome outcome = TRY(vault_->save_through(check, false));
    saved();
    return SavedFile{std::move(outcome.backup)};
}

kdbxmill::Result<SaveOutcome, VaultError> ChangeSession::save_and_read()
{
    SaveOutcome outcome = TRY(vault_->save_through({}, true));
    saved();
    return outcome;
}

void ChangeSession::saved()
{
    old_key_.reset();
    // An index built while the change was being made may not hold all of it.
    vault_->search_index_.forget();
    vault_->releaser_.release(std::move(*copy_));
    copy_.reset();
}

}  // namespace tarnwick::vault
