// A bounded soak of the sync pass: two computers take turns against Apache mod_dav, each making
// random additions, edits, deletions and moves between its passes. At the end both databases are
// equal and hold every edit that nothing later overwrote or deleted. Every time the library stamps
// is one second after the last, so that "later" is always decided and a model can follow it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include <fmt/format.h>

#include "support/apache_server.hpp"
#include "support/manual_clock.hpp"
#include "support/sync_computer.hpp"
#include "support/vault_files.hpp"
#include "support/webdav_clients.hpp"

namespace tarnwick::sync {
namespace {

using kdbxmill::Database;
using kdbxmill::EntryId;
using kdbxmill::GroupId;
using testing::outcome_name;
using testing::SyncComputer;
using testing::TickingClock;

// Each round gives both computers one turn, so 30 rounds make 60 passes besides those that set up
// and settle.
constexpr int rounds = 30;
// The seed is fixed, so both engines yield the same raw numbers in each run. What the
// distributions make of them is up to the standard library.
constexpr unsigned seed = 20250301;

// What the model expects of one entry: its latest content, its latest place, its latest deletion.
struct Expected {
    std::string title;
    std::int64_t edited_at = 0;
    GroupId group;
    std::optional<std::int64_t> deleted_at;

    // An entry survives its deletion only through a strictly later edit. Deleted at 105 and edited
    // at 107 it is present, edited at 103 it is gone, and a tie counts as gone. A move does not
    // enter into it.
    bool present() const { return !deleted_at || edited_at > *deleted_at; }
};

// The order matters twice: change_one casts a number from 0 to 3 to an Op, and op_names is indexed
// by the same value. A new operation needs a wider draw, a name and a case in apply.
enum class Op { Add, Edit, Delete, Move };
constexpr std::string_view op_names[] = {"add", "edit", "delete", "move"};

// One model serves both computers. It notes changes in the order they are made, while each vault
// learns of the other's changes only through a pass, so a target may already be deleted in the
// model and still be present in the vault at hand.
class Soak {
public:
    explicit Soak(std::vector<GroupId> groups) : groups_(std::move(groups)) {}

    // Starting entries count as edited at 0, so any stamped deletion is later and removes them
    // until an edit follows. Each must have a title, since the lookup is dereferenced unchecked.
    void note_start(const Database& db)
    {
        for (const auto& [id, entry] : db.entries)
            model_[id] = Expected{std::string(*entry.get("Title")), 0, entry.parent, std::nullopt};
    }

    // One random change of the computer's open vault, noted in the model.
    void change_one(SyncComputer& computer, std::string_view who)
    {
        computer.change([&](Database& db) {
            std::vector<EntryId> ids;
            for (const auto& [id, entry] : db.entries)
                ids.push_back(id);
            // Sorting by the id's text ties the picked index to the ids themselves and not to the
            // order in which the container yields them.
            std::ranges::sort(ids, {}, [](EntryId id) { return id.to_string(); });
            Op op = static_cast<Op>(std::uniform_int_distribution<int>(0, 3)(random_));
            // With fewer than three entries the drawn operation gives way to an addition, so
            // deletions cannot empty the vault and the other operations always have a real target.
            if (ids.size() < 3)
                op = Op::Add;
            // An empty vault gets a blank id, which is harmless because the line above has then
            // forced Add, and Add ignores the target.
            const EntryId target = ids.empty() ? EntryId{} : ids[pick(ids.size())];
            // This counts attempts: a move that apply turns down is included in the printed
            // figures.
            ++ops_[op];
            // The serial number runs on across both computers, giving titles such as "a 1" and "b
            // 2". No two changes share a title, so the final title shows which edit won.
            apply(db, op, target, fmt::format("{} {}", who, ++serial_));
        });
    }

    const std::map<EntryId, Expected>& model() const { return model_; }
    const std::map<Op, int>& ops() const { return ops_; }

private:
    // The count must be at least 1, because 0 - 1 wraps round to the largest size_t and the index
    // would lie far outside the list.
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    void apply(Database& db, Op op, EntryId target, const std::string& title)
    {
        switch (op) {
        case Op::Add: {
            const GroupId group = groups_[pick(groups_.size())];
            const auto entry = db.group_mut(group)->add_entry();
            entry->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected(title));
            // The model takes the stamp found on the new entry and does not read the clock itself,
            // so it compares the very time the merge will see.
            model_[entry.id()] = Expected{title, entry->times.last_modification->unix_seconds(), group, std::nullopt};
            return;
        }
        case Op::Edit: {
            const auto guard = db.entry_mut(target)->push_history();
            guard->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected(title));
            guard->fields.insert_or_assign("Password", kdbxmill::Value::make_protected(kdbxmill::SecretText(title)));
            // The edit is stamped by hand from the database's own clock, and the model then copies
            // that stamp. It decides in present() whether the edit outlives a deletion.
            guard->times.last_modification = kdbxmill::Times::now(db.clock());
            model_[target].title = title;
            model_[target].edited_at = guard->times.last_modification->unix_seconds();
            return;
        }
        case Op::Delete: {
            db.entry_mut(target)->push_history().delete_entry();
            // The time comes from the record the deletion left in the database. If an entry comes
            // back and is deleted again, the later time replaces the earlier one.
            model_[target].deleted_at = db.deleted_objects.at(target.uuid)->unix_seconds();
            deleted_.insert(target);
            return;
        }
        case Op::Move: {
            const GroupId group = groups_[pick(groups_.size())];
            // When the draw hits the group the entry is already in, the check on the left stops
            // before push_history, so the entry stays untouched. A refused move leaves the model
            // as it was too.
            if (db.entry(target)->parent().id() == group || !db.entry_mut(target)->push_history().move_to(group))
                return;
            model_[target].group = group;
            return;
        }
        }
    }

public:
    // Entries once deleted may come back from the other side at the place that side had; their
    // place is not checked.
    bool ever_deleted(EntryId id) const { return deleted_.contains(id); }

private:
    std::vector<GroupId> groups_;
    std::mt19937 random_{seed};
    std::map<EntryId, Expected> model_;
    std::map<Op, int> ops_;
    // Ids are only ever added here, so an entry that was deleted and then revived by an edit stays
    // exempt from the place check.
    std::set<EntryId> deleted_;
    int serial_ = 0;
};

// Title and place of every entry.
std::map<EntryId, std::pair<std::string, GroupId>> titles_and_places(SyncComputer& computer)
{
    std::map<EntryId, std::pair<std::string, GroupId>> out;
    computer.read([&](const Database& db) {
        for (const auto& [id, entry] : db.entries)
            out[id] = {std::string(entry.get("Title").value_or("")), entry.parent};
    });
    return out;
}

TEST(SyncSoak, TwoComputersThirtyPassesEachLoseNothing)
{
    const auto started = std::chrono::steady_clock::now();
    testing::ApacheServer apache(std::vector<testing::ApacheUser>{{"anna", "secret"}});
    // The starting database and both computers are given the same clock, which puts their stamps
    // in one common order.
    const TickingClock clock(kdbxmill::Timestamp::now().unix_seconds());
    SyncComputer a(apache.url("Soak.kdbx"), apache.ca_file(), 3, clock);
    SyncComputer b(apache.url("Soak.kdbx"), apache.ca_file(), 3, clock);

    Database start = testing::small_database("Seed 1", clock);
    // The list starts with the first group under the root, so the small database must have one.
    // Home and Shared follow at indexes 1 and 2.
    std::vector<GroupId> groups{*start.root_group()->groups.begin()};
    // The comma operator finishes the push first, so groups.back() is already the new group when
    // its name is set.
    for (const char* name : {"Home", "Shared"})
        groups.push_back(start.root_group_mut().add_group().id()), start.group_mut(groups.back()).value()->name = name;
    // The index is i % 3: Seed 2 goes to Shared, 3 to the first group, 4 to Home and 5 to Shared
    // again.
    for (int i = 2; i <= 5; ++i)
        start.group_mut(groups[static_cast<std::size_t>(i) % groups.size()])
            ->add_entry()->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected(fmt::format("Seed {}", i)));
    Soak soak(groups);
    soak.note_start(start);
    // Only the first computer gets the file. Its pass must therefore upload, the second one's must
    // download, and the second can open its vault only after that.
    testing::write_database(a.database(), start);
    a.open();
    ASSERT_EQ(outcome_name(a.sync()), "Uploaded");
    ASSERT_EQ(outcome_name(b.sync()), "Downloaded");
    b.open();

    std::map<std::string, int> outcomes;
    // The number of changes per turn has its own engine, so these draws do not shift the sequence
    // inside Soak.
    std::mt19937 counts(seed + 1);
    for (int round = 0; round < rounds; ++round) {
        for (auto [computer, who] : {std::pair{&a, "a"}, std::pair{&b, "b"}}) {
            const int changes = std::uniform_int_distribution<int>(1, 3)(counts);
            for (int i = 0; i < changes; ++i)
                soak.change_one(*computer, who);
            const std::string outcome = outcome_name(computer->sync());
            ++outcomes[outcome];
            // Any other outcome, a race or a conflict included, ends the soak at once and names
            // the computer and the round.
            ASSERT_TRUE(outcome == "Uploaded" || outcome == "Merged") << who << " in round " << round << ": " << outcome;
        }
    }
    // Both take what the other last did.
    for (int settle = 0; settle < 3; ++settle) {
        // These outcomes are counted but not checked; the comparisons below judge the result.
        ++outcomes[outcome_name(a.sync())];
        ++outcomes[outcome_name(b.sync())];
    }

    const auto on_a = titles_and_places(a);
    EXPECT_EQ(on_a, titles_and_places(b));
    // Equality byte for byte also covers what the titles and places leave out, such as the
    // passwords set by edits.
    EXPECT_EQ(system::read_file(a.database()).value(), system::read_file(b.database()).value());
    int present = 0;
    for (const auto& [id, expected] : soak.model()) {
        SCOPED_TRACE(expected.title);
        const auto found = on_a.find(id);
        EXPECT_EQ(found != on_a.end(), expected.present());
        if (found == on_a.end())
            continue;
        ++present;
        EXPECT_EQ(found->second.first, expected.title);
        if (!soak.ever_deleted(id))
            EXPECT_EQ(found->second.second, expected.group);
    }
    // The loop looks only at ids the model knows. Equal counts prove that the vault holds no entry
    // beyond those.
    EXPECT_EQ(on_a.size(), static_cast<std::size_t>(present));

    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The passes are 2 * 30 in the rounds, 6 while settling and 2 at the start, 68 in all. The
    // outcomes printed below leave out the first two and add up to 66.
    std::cout << fmt::format("soak: {} rounds, {} passes, {:.1f} s\n", rounds,
                             2 * rounds + 6 + 2, seconds);
    for (const auto& [op, count] : soak.ops())
        std::cout << fmt::format("soak: {} {}\n", count, op_names[static_cast<int>(op)]);
    for (const auto& [outcome, count] : outcomes)
        std::cout << fmt::format("soak: {} {}\n", count, outcome);
    std::cout << fmt::format("soak: {} entries in the end, {} known to the model\n", on_a.size(), soak.model().size());
}

}  // namespace
}  // namespace tarnwick::sync
