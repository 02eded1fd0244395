// The attachment pool: lowest-free id allocation and the bookkeeping of each attachment's users.

#include "db/types/attachment.hpp"

#include <algorithm>
#include <utility>

#include "db/types/database.hpp"

namespace kdbxmill {

namespace {

// The reference set of an entry: (attachment id, version) for every name of every version.
using References = std::vector<std::pair<AttachmentId, EntryVersion>>;

References reference_set(const Database& db, EntryId entry_id)
{
    References refs;
    const auto it = db.entries.find(entry_id);
    if (it == db.entries.end())
        return refs;
    const Entry& entry = it->second;
    for (const auto& [name, id] : entry.attachments)
        refs.emplace_back(id, EntryVersion::current());
    if (entry.history) {
        for (std::size_t i = 0; i < entry.history->size(); ++i) {
            for (const auto& [name, id] : (*entry.history)[i].attachments)
                refs.emplace_back(id, EntryVersion::history(i));
        }
    }
    return refs;
}

// Steps shared by release and rebuild: the entry's pairs are derived anew from `refs`, and an
// attachment left without users leaves the pool.
void rederive_users(Database& db, EntryId entry_id, AttachmentId id, const References& refs)
{
    const auto it = std::as_const(db).attachments.find(id);
    if (it == db.attachments.end())
        return;
    // Worked out on the side, so that an attachment whose users stay the same is not written
    // (which would copy it, bytes and all, out of a snapshot that shares it).
    EntryUsers users = it->second.users;
    std::erase_if(users, [&](const EntryVersionId& user) { return user.entry == entry_id; });
    for (const auto& [ref_id, version] : refs) {
        if (ref_id == id)
            attachment_users_insert(users, {entry_id, version});
    }
    if (users.empty())
        db.attachments.erase(id);
    else if (users != it->second.users)
        AttachmentMut(db, id)->users = std::move(users);
}

}  // namespace

AttachmentData AttachmentData::clone() const
{
    if (const auto* secret = std::get_if<SecretBytes>(&value_))
        return AttachmentData(secret->clone());
    return AttachmentData(std::get<std::vector<std::uint8_t>>(value_));
}

std::span<const std::uint8_t> AttachmentData::bytes() const
{
    if (const auto* secret = std::get_if<SecretBytes>(&value_))
        return secret->span();
    return std::get<std::vector<std::uint8_t>>(value_);
}

bool operator==(const AttachmentData& a, const AttachmentData& b)
{
    const auto x = a.bytes();
    const auto y = b.bytes();
    return a.is_protected() == b.is_protected() && std::ranges::equal(x, y);
}

AttachmentId lowest_free_attachment_id(const AttachmentPool& pool)
{
    AttachmentId candidate = 0;
    while (pool.contains(candidate))
        ++candidate;
    return candidate;
}

void attachment_release(Database& db, EntryId entry, AttachmentId id)
{
    rederive_users(db, entry, id, reference_set(db, entry));
}

std::vector<AttachmentId> rekey_attachment_users(const Database& db, EntryId entry)
{
    std::vector<AttachmentId> ids;
    for (const auto& [id, version] : reference_set(db, entry))
        ids.push_back(id);
    std::ranges::sort(ids);
    const auto repeats = std::ranges::unique(ids);
    ids.erase(repeats.begin(), repeats.end());
    return ids;
}

void rebuild_attachment_users(Database& db, EntryId entry, std::vector<AttachmentId> ids)
{
    if (db.attachments.empty())
        return;
    const References refs = reference_set(db, entry);
    for (const AttachmentId id : ids)
        rederive_users(db, entry, id, refs);
}

void EntryMut::add_attachment(std::string name, AttachmentData data) const
{
    const AttachmentId id = lowest_free_attachment_id(db_->attachments);
    Attachment attachment{std::move(data), {}, id};
    attachment_users_insert(attachment.users, {id_, version_});
    db_->attachments.emplace(id, std::move(attachment));

    auto& map = (**this).attachments;
    std::optional<AttachmentId> earlier;
    if (const auto it = map.find(name); it != map.end()) {
        earlier = it->second;
        it->second = id;
    } else {
        map.emplace(std::move(name), id);
    }
    if (earlier && *earlier != id)
        detach_attachment_id(*earlier);
}

void EntryMut::remove_attachment(std::string_view name) const
{
    auto& map = (**this).attachments;
    const auto it = map.find(name);
    if (it == map.end())
        return;
    const AttachmentId id = it->second;
    map.erase(it);
    attachment_release(*db_, id_, id);
}

void EntryMut::detach_attachment_id(AttachmentId id) const
{
    std::erase_if((**this).attachments, [id](const auto& named) { return named.second == id; });
    attachment_release(*db_, id_, id);
}

}  // namespace kdbxmill
