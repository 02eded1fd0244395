#pragma once
// Pooled attachments. Entry versions name an attachment by its id; the pool keeps the bytes once
// and each attachment knows the entry versions that use it, so that it leaves the pool (its
// protected bytes wiped) with its last user.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "db/types/cow_map.hpp"
#include "db/types/entry_version.hpp"
#include "db/types/ids.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

class Database;

// An attachment's bytes: plain, or protected in a secret buffer (wiped when dropped).
class AttachmentData {
public:
    AttachmentData() = default;
    static AttachmentData make_plain(std::vector<std::uint8_t> bytes) { return AttachmentData(std::move(bytes)); }
    static AttachmentData make_protected(SecretBytes bytes) { return AttachmentData(std::move(bytes)); }

    AttachmentData(AttachmentData&&) noexcept = default;
    AttachmentData& operator=(AttachmentData&&) noexcept = default;
    AttachmentData(const AttachmentData&) = delete;
    AttachmentData& operator=(const AttachmentData&) = delete;

    // Protected bytes go into a new secret buffer.
    AttachmentData clone() const;

    bool is_protected() const { return std::holds_alternative<SecretBytes>(value_); }
    std::span<const std::uint8_t> bytes() const;

    // Same protection and the same bytes.
    friend bool operator==(const AttachmentData& a, const AttachmentData& b);

private:
    explicit AttachmentData(std::vector<std::uint8_t> bytes) : value_(std::move(bytes)) {}
    explicit AttachmentData(SecretBytes bytes) : value_(std::move(bytes)) {}

    std::variant<std::vector<std::uint8_t>, SecretBytes> value_;
};

struct Attachment {
    AttachmentData data;
    EntryUsers users;  // the entry versions whose attachment map holds this id
    AttachmentId id = 0;  // always equal to its key in the pool

    Attachment clone() const { return Attachment{data.clone(), users, id}; }

    friend bool operator==(const Attachment&, const Attachment&) = default;
};

// Copy-on-write, as the database's other records.
using AttachmentPool = CowMap<AttachmentId, Attachment>;

// The lowest id that is not a key of the pool: ids freed by removals are reused, lowest first.
AttachmentId lowest_free_attachment_id(const AttachmentPool& pool);

// Derives the attachment's users for `entry` again from all of the entry's versions, and removes
// the attachment when no user is left. An id the pool lacks changes nothing.
void attachment_release(Database& db, EntryId entry, AttachmentId id);

// The ids held by any version of the entry, ascending, each once; empty for a missing entry.
std::vector<AttachmentId> rekey_attachment_users(const Database& db, EntryId entry);

// attachment_release for every listed id (repeats allowed), deriving the entry's references once.
void rebuild_attachment_users(Database& db, EntryId entry, std::vector<AttachmentId> ids);

}  // namespace kdbxmill
