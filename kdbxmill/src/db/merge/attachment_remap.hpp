#pragma once
// Bringing attachments of source entry versions into the destination's pool: a source id met for
// the first time reuses a destination attachment with the same protection and bytes, or adds a
// copy under the lowest free id; every later occurrence is answered from the map.

#include <cstddef>
#include <optional>
#include <queue>
#include <span>
#include <unordered_map>
#include <vector>

#include "db/types/attachment.hpp"
#include "db/types/entry.hpp"

namespace kdbxmill {

class Database;

class AttachmentRemap {
public:
    // The destination id for a source attachment id, adding a copy of the source attachment (with
    // no users) when the destination pool holds no equal one; none when the source pool lacks it.
    std::optional<AttachmentId> destination_id(Database& destination, const Database& source, AttachmentId source_id);

    // Tells the allocator which ids may just have left the destination pool (the ids an entry held
    // before a release), so that the lowest free id is found without rescanning the pool.
    void note_possible_release(const Database& destination, std::span<const AttachmentId> ids);

    // The ids added to the destination pool, in the order added.
    const std::vector<AttachmentId>& new_attachments() const { return new_attachments_; }
    // Removes the added attachments that no version uses (their protected bytes are wiped).
    void drop_unused_new_attachments(Database& destination) const;

private:
    struct ContentKey {
        bool is_protected;
        std::size_t size;
        std::size_t hash;  // of plain bytes only: no digest of protected bytes is kept
        friend bool operator==(const ContentKey&, const ContentKey&) = default;
    };
    struct ContentKeyHash {
        std::size_t operator()(const ContentKey& key) const noexcept;
    };
    static ContentKey content_key(const AttachmentData& data);

    std::optional<AttachmentId> find_equal(const Database& destination, const AttachmentData& data);
    AttachmentId allocate_id(const Database& destination);

    std::unordered_map<AttachmentId, AttachmentId> map_;  // source id -> destination id
    std::vector<AttachmentId> new_attachments_;
    // Destination ids by content, built on first use; entries may be stale and are checked.
    std::unordered_multimap<ContentKey, AttachmentId, ContentKeyHash> index_;
    bool indexed_ = false;
    // Lowest-free allocation: every id below cursor_ was pooled when last seen, and those that may
    // have left since are in released_.
    AttachmentId cursor_ = 0;
    std::priority_queue<AttachmentId, std::vector<AttachmentId>, std::greater<>> released_;
};

// Rewrites the version's attachment names from source ids to destination ids; names whose id the
// source pool lacks are dropped. The attachments' users are the caller's to bring up to date.
void remap_attachments(Entry& version, AttachmentRemap& remap, Database& destination, const Database& source);

}  // namespace kdbxmill
