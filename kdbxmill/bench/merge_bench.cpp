// Times Database::merge on two copies of a database that differ in 1% of their entries (edited on
// either side, same-second conflicts, moves, deletions, new entries), at 1,000, 3,000 and 10,000
// entries, so that the growth shows; and copying a whole database into an empty one, where every
// entry and attachment is new. Each entry has five fields (the password protected), two history
// versions, and every tenth an attachment; groups hold about a hundred entries each.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "db/merge/merge_log.hpp"
#include "db/types/database.hpp"

namespace {

using namespace kdbxmill;
using Clock = std::chrono::steady_clock;

// Fixed points in time, n minutes after one constant start, so each run merges the same data.
// Entries are created at minute 1 and last edited at minute 3; the differences made later use
// minutes 10 to 13 and 20, so they are newer than anything both sides share.
Timestamp minute(int n)
{
    return *Timestamp::from_unix(1'700'000'000 + 60 * static_cast<std::int64_t>(n));
}

// Replaces a field that is already there, so the same call fills a new entry and edits an old one.
// It touches neither history nor times: the caller sets those.
void set_field(Entry& entry, const char* name, std::string text, bool secret = false)
{
    entry.fields.insert_or_assign(name, secret ? Value::make_protected(SecretText(text))
                                              : Value::make_unprotected(std::move(text)));
}

void fill_entry(Database& db, EntryId id, std::size_t n)
{
    Entry& entry = *EntryMut(db, id);
    set_field(entry, "Title", "entry " + std::to_string(n));
    set_field(entry, "UserName", "user" + std::to_string(n));
    set_field(entry, "URL", "https://site" + std::to_string(n) + ".example");
    set_field(entry, "Notes", "notes of entry " + std::to_string(n));
    set_field(entry, "Password", "password-" + std::to_string(n * 7919), true);
    entry.times = Times::for_new_item(minute(1));
    // The old state goes into history before the password changes, so two rounds leave two history
    // versions. Entry 1 passes through password-7919 and password-7921 and ends at password-7922,
    // modified at minute 3.
    for (int version = 2; version <= 3; ++version) {
        EntryMut(db, id).push_history();
        set_field(*EntryMut(db, id), "Password", "password-" + std::to_string(n * 7919 + version), true);
        EntryMut(db, id)->times.last_modification = minute(version);
    }
    if (n % 10 == 0) {
        const std::string bytes = "attachment body " + std::to_string(n);
        EntryMut(db, id).add_attachment("file.txt", AttachmentData::make_plain({bytes.begin(), bytes.end()}));
    }
}

// The ids were taken before the copy and name the same items on both sides. After diverge, an id
// in the list may be gone from the source, and entries added there are not listed.
struct Pair {
    Database destination;
    Database source;
    std::vector<EntryId> entries;
    std::vector<GroupId> groups;
};

// Groups form two levels: the first ten sit under the root, the others under one of those ten.
// 10,000 entries make 100 groups, where group 37 lies in group 7 and entry 1,234 goes to group 34.
Pair build(std::size_t entry_count)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    db.root_group_mut()->times = Times::for_new_item(minute(0));
    std::vector<GroupId> groups;
    // At least one group, since entries are dealt out by a remainder of this count.
    const std::size_t group_count = std::max<std::size_t>(1, entry_count / 100);
    for (std::size_t g = 0; g < group_count; ++g) {
        const GroupId parent = g < 10 ? db.root : groups[g % 10];
        GroupMut group = GroupMut(db, parent).add_group();
        group->name = "group " + std::to_string(g);
        group->times = Times::for_new_item(minute(0));
        groups.push_back(group.id());
    }
    std::vector<EntryId> entries;
    for (std::size_t n = 0; n < entry_count; ++n) {
        const EntryId id = GroupMut(db, groups[n % group_count]).add_entry().id();
        fill_entry(db, id, n);
        entries.push_back(id);
    }
    // The copy has to come before db is moved into the pair.
    Database source = db.clone_deep();
    return Pair{std::move(db), std::move(source), std::move(entries), std::move(groups)};
}

// 1% of the entries differ, spread over the kinds of difference.
void diverge(Pair& pair)
{
    // At least ten changes, so even 1,000 entries meet all six kinds. There the stride is 100 and
    // entries 0, 100, ... 900 are picked: a different entry each time, so two kinds never meet on
    // one entry. Needs ten entries or more, or the stride is zero.
    const std::size_t changes = std::max<std::size_t>(10, pair.entries.size() / 100);
    const std::size_t stride = pair.entries.size() / changes;
    for (std::size_t i = 0; i < changes; ++i) {
        const EntryId id = pair.entries[i * stride];
        switch (i % 6) {
        case 0:  // edited in the source, later
            EntryMut(pair.source, id).push_history();
            set_field(*EntryMut(pair.source, id), "Password", "changed in source", true);
            EntryMut(pair.source, id)->times.last_modification = minute(10);
            break;
        case 1:  // edited in the destination, later
            EntryMut(pair.destination, id).push_history();
            set_field(*EntryMut(pair.destination, id), "Notes", "changed here");
            EntryMut(pair.destination, id)->times.last_modification = minute(10);
            break;
        case 2:  // edited on both sides in the same second
            // No history is pushed on either side: the two versions carry the same modification
            // time and differ only in the user name.
            set_field(*EntryMut(pair.source, id), "UserName", "theirs");
            set_field(*EntryMut(pair.destination, id), "UserName", "ours");
            EntryMut(pair.source, id)->times.last_modification = minute(11);
            EntryMut(pair.destination, id)->times.last_modification = minute(11);
            break;
        case 3:  // moved in the source
            (void)pair.source.move_entry_unchecked(id, pair.groups[(i * 7) % pair.groups.size()]);
            // Later than any time on the destination's copy. With 1,000 entries, i = 3 takes entry
            // 300 from group 0 to group 21 % 10 = 1.
            EntryMut(pair.source, id)->times.location_changed = minute(12);
            break;
        case 4:  // deleted in the source
            pair.source.remove_entry(id);
            // The record carries the time of the deletion, minute 13, which is after the entry's
            // last edit at minute 3.
            pair.source.deleted_objects.emplace(id.uuid, minute(13));
            break;
        case 5:  // added in the source
            // The picked entry stays as it was. Numbers from 1,000,000 keep the new titles apart
            // from the built ones, and as i is odd here, none of these entries gets an attachment.
            fill_entry(pair.source, GroupMut(pair.source, pair.groups[i % pair.groups.size()]).add_entry().id(),
                       1'000'000 + i);
            break;
        }
    }
}

// Merging changes its target, so each repetition works on a fresh copy, made before the clock
// starts. The callback sees the log after the clock has stopped. Needs at least one repetition; of
// five sorted times the third is returned.
template <class Prepare>
double median_merge_seconds(int repetitions, const Database& destination, const Database& source, Prepare&& check)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        Database target = destination.clone_deep();
        const auto start = Clock::now();
        auto log = target.merge(source);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!log)
            std::fprintf(stderr, "merge failed: %s\n", log.error().message().c_str());
        else
            check(*log);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void bench_one_percent(std::size_t entry_count)
{
    Pair pair = build(entry_count);
    diverge(pair);
    // Each repetition overwrites this with its own count; the inputs are the same each time.
    std::size_t events = 0;
    const double seconds = median_merge_seconds(5, pair.destination, pair.source,
                                                [&](const MergeLog& log) { events = log.events.size(); });
    std::printf("1%% differ, %6zu entries: %7.2f ms  (%.2f us per entry, %zu events)\n", entry_count, seconds * 1e3,
                seconds * 1e6 / static_cast<double>(entry_count), events);
}

// Every entry in the root group, and the source deleted every second one: each removal takes an
// entry out of one long child list.
void bench_half_deleted_flat(std::size_t entry_count)
{
    Pair pair = build(entry_count);
    for (const EntryId id : pair.entries)
        (void)pair.destination.move_entry_unchecked(id, pair.destination.root);
    // Copied again after the moves, so both sides agree on where the entries are and the deletions
    // below are the only difference.
    pair.source = pair.destination.clone_deep();
    for (std::size_t i = 0; i < pair.entries.size(); i += 2) {
        pair.source.remove_entry(pair.entries[i]);
        pair.source.deleted_objects.emplace(pair.entries[i].uuid, minute(20));
    }
    const double seconds = median_merge_seconds(3, pair.destination, pair.source, [](const MergeLog&) {});
    std::printf("half deleted, one group, %6zu entries: %7.2f ms  (%.2f us per entry)\n", entry_count, seconds * 1e3,
                seconds * 1e6 / static_cast<double>(entry_count));
}

void bench_into_empty(std::size_t entry_count)
{
    Pair pair = build(entry_count);
    // Takes over the source's root id, so the two databases have the same root group and
    // everything below it is new.
    const Database empty(DatabaseConfig{}, pair.source.root, kdbxmill::system_clock());
    const double seconds = median_merge_seconds(3, empty, pair.source, [](const MergeLog&) {});
    std::printf("into empty,  %6zu entries: %7.2f ms  (%.2f us per entry)\n", entry_count, seconds * 1e3,
                seconds * 1e6 / static_cast<double>(entry_count));
}

}  // namespace

int main()
{
    // The sizes grow about threefold a step: a time per entry that stays level means linear
    // growth, one that climbs with the size means worse.
    for (const std::size_t n : {1'000u, 3'000u, 10'000u, 30'000u})
        bench_one_percent(n);
    for (const std::size_t n : {1'000u, 3'000u, 10'000u})
        bench_into_empty(n);
    for (const std::size_t n : {1'000u, 3'000u, 10'000u, 30'000u})
        bench_half_deleted_flat(n);
}
