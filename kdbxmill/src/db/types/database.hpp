#pragma once
// The in-memory KDBX database: a flat arena. Groups and entries live in maps keyed by their ids
// and the tree is expressed by ids alone; nothing holds a pointer into another record. Callers
// reach items through handles and change the tree's shape only through the editing operations.
//
// Invariants every operation keeps: `groups` holds `root`, which has no parent; each record is
// stored under its own id; every other group has an existing parent whose child set lists it
// once, and parents lead to the root; every entry's parent lists it once; history versions live
// only inside their entry. Handles hold the database's address: a moved Database leaves its
// handles behind.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "db/types/attachment.hpp"
#include "db/types/attachment_handle.hpp"
#include "db/types/clock.hpp"
#include "db/types/cow_map.hpp"
#include "db/types/entry.hpp"
#include "db/types/entry_handle.hpp"
#include "db/types/group.hpp"
#include "db/types/group_handle.hpp"
#include "db/types/icon.hpp"
#include "db/types/ids.hpp"
#include "db/types/meta.hpp"
#include "db/types/tree_errors.hpp"
#include "format/database_config.hpp"
#include "util/result.hpp"
#include "util/timestamp.hpp"
#include "util/uuid.hpp"

namespace kdbxmill {

struct DatabaseKey;
struct DatabaseOpenError;
struct DatabaseSaveError;
struct MergeLog;
class MergeError;
class RandomSource;
class SaveOutput;

// The records live in copy-on-write maps: a snapshot shares them until one side changes one.
using EntryMap = CowMap<EntryId, Entry>;
using GroupMap = CowMap<GroupId, Group>;
using CustomIconPool = CowMap<CustomIconId, CustomIcon>;
// Deletion records: the id of a deleted entry, group or custom icon and when it was deleted.
using DeletedObjects = std::unordered_map<Uuid, std::optional<Timestamp>>;

class Database {
public:
    Meta meta;
    DatabaseConfig config;  // stored unchanged, never interpreted here
    AttachmentPool attachments;
    CustomIconPool custom_icons;
    EntryMap entries;  // current versions; history versions live inside their entry
    GroupMap groups;   // the root included
    DeletedObjects deleted_objects;
    GroupId root;

    // An empty database: no metadata, empty pools, one root group with the given id, an empty
    // name and its five times from one reading of the clock, which the database then keeps for
    // its editing operations and merges. The clock must outlive the database and its copies.
    // There is no default: every caller says where its time comes from (system_clock() or a
    // seam's clock), so a program's clock seam cannot be bypassed by leaving it out.
    Database(DatabaseConfig config, GroupId root_id, const Clock& clock);

    Database(Database&&) noexcept = default;
    Database& operator=(Database&&) noexcept = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The whole database copied (its clock too); protected values and attachments go into new
    // secret buffers. Nothing is shared with this one.
    Database clone_deep() const;
    // An equal database that shares every entry, group, attachment and custom icon with this one
    // until either changes it (the maps are copy-on-write), so it costs a pointer per record: the
    // way back from a change. Records it shares are copied by whichever side writes them first;
    // the two may then be used apart (each under its own lock).
    Database snapshot() const;

    // The clock every stamp comes from: creations, moves and deletion records, and a merge's
    // stand-in for a missing destination time.
    const Clock& clock() const { return *clock_.clock; }
    void set_clock(const Clock& clock) { clock_.clock = &clock; }

    // Opens the bytes of a KDB, KDBX 3.1 or KDBX 4 file (format/database_file.hpp); the database
    // keeps the clock (which also stamps the root group a KDB file has no record of). The key is
    // consumed: wiped before the call returns, whatever the outcome.
    static Result<Database, DatabaseOpenError> parse(std::span<const std::uint8_t> file, DatabaseKey key,
                                                     const Clock& clock);
    // Appends a KDBX 4.1 file to the destination, with seeds, IV and stream key drawn afresh from
    // the system's random source (or the given one). The configuration must say KDBX 4.1. The
    // key is consumed as by parse.
    Result<void, DatabaseSaveError> save(std::vector<std::uint8_t>& destination, DatabaseKey key) const;
    Result<void, DatabaseSaveError> save(std::vector<std::uint8_t>& destination, DatabaseKey key,
                                         RandomSource& random) const;
    // The same file into the output (format/save_output.hpp), which is not cut back on failure.
    Result<void, DatabaseSaveError> save(SaveOutput& output, DatabaseKey key) const;
    Result<void, DatabaseSaveError> save(SaveOutput& output, DatabaseKey key, RandomSource& random) const;

    // Handles on current versions and groups; none for an id the map lacks.
    std::optional<EntryRef> entry(EntryId id) const;
    std::optional<EntryMut> entry_mut(EntryId id);
    std::optional<GroupRef> group(GroupId id) const;
    std::optional<GroupMut> group_mut(GroupId id);
    GroupRef root_group() const { return GroupRef(*this, root); }
    GroupMut root_group_mut() { return GroupMut(*this, root); }

    // Structure operations without time stamps or deletion records (used by the edits and the
    // merge). Moves append to the destination's child set and record the parent left behind.
    Result<void, EntryMoveError> move_entry_unchecked(EntryId entry, GroupId destination);
    Result<void, GroupMoveError> move_group_unchecked(GroupId group, GroupId destination);
    // Removes the entry with every version, releasing its custom icons and attachments.
    void remove_entry(EntryId entry);
    // remove_entry for each, with one pass over the groups for all of them instead of one each.
    void remove_entries(std::span<const EntryId> entries);
    // Removes a group with everything below it, releasing icons and clearing the Meta group
    // references that name a removed group. Never the root.
    void remove_group_tree(GroupId group);

    // Folds another copy of this database (the source, same root group id; only read) into this
    // one, deciding every conflict by the items' own times and the deletion records, and never
    // stamping the present. Returns the warnings and the changes made. On a MergeError (two groups
    // moved into each other) the changes made so far stay: callers that must not keep a half merge
    // take a snapshot() before and put it back on failure. Its outcome is complete
    // in db/merge/merge_log.hpp.
    Result<MergeLog, MergeError> merge(const Database& source);

    friend bool operator==(const Database&, const Database&) = default;

private:
    // Not part of the database's content: two databases compare equal whatever their clocks.
    struct ClockRef {
        const Clock* clock = &system_clock();
        friend bool operator==(const ClockRef&, const ClockRef&) { return true; }
    };

    Database() = default;

    ClockRef clock_;
};

}  // namespace kdbxmill
