/*
 * Turns source attachment ids into destination ids while a merge runs. remap_attachments asks
 * destination_id for each name of a version; that looks in the map, then in the content index, and
 * only then allocates an id and clones the data. The map, index, cursor and heap of released ids
 * persist between calls, so one object has to serve one pair of databases.
 */
#include "db/merge/attachment_remap.hpp"

#include <functional>
#include <string_view>

#include "db/types/database.hpp"

namespace kdbxmill {

std::size_t AttachmentRemap::ContentKeyHash::operator()(const ContentKey& key) const noexcept
{
    return key.hash ^ (key.size * 0x9e3779b97f4a7c15ULL) ^ static_cast<std::size_t>(key.is_protected);
}

AttachmentRemap::ContentKey AttachmentRemap::content_key(const AttachmentData& data)
{
    const auto bytes = data.bytes();
    // Protected attachments of one size all share a key, so the full comparison in find_equal
    // tells them apart.
    if (data.is_protected())
        return ContentKey{true, bytes.size(), 0};
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return ContentKey{false, bytes.size(), std::hash<std::string_view>{}(view)};
}

std::optional<AttachmentId> AttachmentRemap::find_equal(const Database& destination, const AttachmentData& data)
{
    if (!indexed_) {
        for (const auto& [id, attachment] : destination.attachments)
            index_.emplace(content_key(attachment.data), id);
        indexed_ = true;
    }
    const auto [first, last] = index_.equal_range(content_key(data));
    for (auto it = first; it != last; ++it) {
        // An indexed id may since have left the pool or been given to other data, so both presence
        // and content are checked again.
        const auto found = destination.attachments.find(it->second);
        if (found != destination.attachments.end() && found->second.data == data)
            return it->second;
    }
    return std::nullopt;
}

AttachmentId AttachmentRemap::allocate_id(const Database& destination)
{
    while (!released_.empty()) {
        const AttachmentId id = released_.top();
        released_.pop();
        // An id pushed twice is handed out once: after its first use the pool contains it and the
        // second copy is discarded.
        if (id < cursor_ && !destination.attachments.contains(id))
            return id;
    }
    // With ids 0, 1 and 3 pooled and nothing released, this returns 2, and the next call skips 3
    // and returns 4.
    while (destination.attachments.contains(cursor_))
        ++cursor_;
    return cursor_++;
}

void AttachmentRemap::note_possible_release(const Database& destination, std::span<const AttachmentId> ids)
{
    for (const AttachmentId id : ids) {
        // Ids from the cursor upwards need no record, since the scan in allocate_id still reaches
        // them.
        if (id < cursor_ && !destination.attachments.contains(id))
            released_.push(id);
    }
}

std::optional<AttachmentId> AttachmentRemap::destination_id(Database& destination, const Database& source,
                                                            AttachmentId source_id)
{
    if (const auto mapped = map_.find(source_id); mapped != map_.end())
        return mapped->second;
    const auto original = source.attachments.find(source_id);
    if (original == source.attachments.end())
        return std::nullopt;
    const AttachmentData& data = original->second.data;
    std::optional<AttachmentId> id = find_equal(destination, data);
    if (!id) {
        id = allocate_id(destination);
        destination.attachments.emplace(*id, Attachment{data.clone(), {}, *id});
        new_attachments_.push_back(*id);
        // The index is built only once, so a new attachment must be entered here for later equal
        // ones to find it.
        index_.emplace(content_key(data), *id);
    }
    map_.emplace(source_id, *id);
    return id;
}

void AttachmentRemap::drop_unused_new_attachments(Database& destination) const
{
    for (const AttachmentId id : new_attachments_) {
        const auto it = destination.attachments.find(id);
        if (it != destination.attachments.end() && it->second.users.empty())
            destination.attachments.erase(it);
    }
}

void remap_attachments(Entry& version, AttachmentRemap& remap, Database& destination, const Database& source)
{
    if (version.attachments.empty())
        return;
    // Run this once per version: a second pass would look up destination ids as if they were
    // source ids.
    AttachmentMap remapped;
    for (const auto& [name, source_id] : version.attachments) {
        if (const auto id = remap.destination_id(destination, source, source_id))
            remapped.emplace(name, *id);
    }
    version.attachments = std::move(remapped);
}

}  // namespace kdbxmill
