/*
 * Checks which entries a query finds, in what order and with which summaries, by running each
 * search over a small in-memory database. Searches go two ways, by walking the database and by
 * reading a prebuilt index of it, and the two must give equal results, so many checks run both.
 * The fixture fills one database with entries to find and decoys that must stay out, and the tests
 * either query it as it stands or alter it first. An index reflects the database at the time it
 * was built, so entries are added before it. The later tests use databases of their own for
 * batches, block edges and a broken group tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/entry_fixture.hpp"
#include "vault/search/search.hpp"
#include "vault/search/search_index.hpp"

namespace tarnwick::vault {
namespace {

using testing::add_entry;
using testing::empty_database;
using testing::protected_field;
using testing::utc;

// A fixed instant keeps the expired flags in the results independent of the day the tests run.
const kdbxmill::Timestamp now = utc("2024-06-01T00:00:00Z");

// Entries whose titles say what makes them findable, plus entries that must never be found.
class Search : public ::testing::Test {
protected:
    Search()
    {
        const auto work = db.root_group_mut().add_group();
        // Group names are not searched: the query "groupword" must find nothing, though Gmail lies
        // in this group.
        work->name = "groupword";
        add_entry(db, work.id(), {{"Title", "Gmail"}, {"URL", "https://accounts.gmail.com/"}});
        add_entry(db, db.root, {{"Title", "foo only"}});
        add_entry(db, db.root, {{"Title", "bar only"}});
        // The two words of "foo bar" sit in different fields here, in other letter cases and one
        // on a second line, so this entry matches only if words are looked up separately over the
        // whole entry.
        add_entry(db, db.root, {{"Title", "split"}, {"UserName", "Foo"}, {"Notes", "line\nBAR line"}});
        add_entry(db, db.root, {{"Title", "abc"}, {"UserName", "def"}});
        add_entry(db, db.root, {{"Title", "tagged"}}).operator->()->tags = {"Work", "Home"};
        add_entry(db, db.root, {{"Title", "extra"}, {"KP2A_URL_1", "https://Extra.Example/"}});
        // Protection does not decide what is searched: protected notes, titles and user names are
        // found, while passwords and custom fields stay out whether protected or not.
        add_entry(db, db.root, {{"Title", "hidden notes"}, protected_field("Notes", "Shielded Remark")});
        add_entry(db, db.root, {protected_field("Title", "shielded title"), protected_field("UserName", "ghost")});
        add_entry(db, db.root, {{"Title", "\xC4\xB0stanbul"}});
        add_entry(db, db.root, {{"Title", "istanbul"}});
        // Each value but the title is a decoy with a word of its own, so a hit names the field
        // that leaked into the search. KP2A_URLX looks like the searched KP2A_URL_1 but must not
        // count as a URL.
        add_entry(db, db.root, {{"Title", "never"},
                                protected_field("Password", "passwordword"),
                                {"Account", "customword"},
                                protected_field("PIN", "pinword"),
                                {"KP2A_URLX", "oddurlword"}});
        const auto never = add_entry(db, db.root, {{"Title", "old"}});
        never.add_attachment("attachword.txt", kdbxmill::AttachmentData::make_plain({1}));
        // The history entry has to be pushed before the title changes, so that "old" remains only
        // in the history, where the search must not find it, and "current" is the live title.
        testing::set_fields(never.push_history().as_mut(), {{"Title", "current"}});

        const auto bin = db.root_group_mut().add_group();
        bin->name = "Recycle Bin";
        // A group inside the bin shows that the whole subtree is skipped, not just the bin's
        // direct entries.
        const auto below = bin.add_group();
        add_entry(db, bin.id(), {{"Title", "binned mail"}});
        add_entry(db, below.id(), {{"Title", "deeply binned mail"}});
        db.meta.recycle_bin_uuid = bin.id();
        db.meta.recycle_bin_enabled = true;
    }

    // The titles found, the same with and without an index of the database.
    std::vector<std::string> titles(std::string_view query) const
    {
        // Built anew on each call, so a test may change the database or its recycle bin settings
        // between two calls.
        const SearchIndex index(db);
        std::vector<std::string> out;
        std::vector<std::string> indexed;
        for (const auto& row : search_entries(db, query, now))
            out.push_back(row.title);
        for (const auto& row : search_entries(db, query, now, &index))
            indexed.push_back(row.title);
        EXPECT_EQ(indexed, out) << query;
        return out;
    }

    kdbxmill::Database db = empty_database();
};

TEST_F(Search, QueriesAndWhatTheyFind)
{
    // Queries are split at whitespace, and an entry matches when it contains every word as a
    // substring, ignoring case. So "bar only" leaves out "foo only", which has just the second
    // word. A query without words, even one made of the ideographic space U+3000, finds nothing
    // rather than everything.
    const struct {
        std::string_view query;
        std::vector<std::string> titles;
    } cases[] = {
        {"MAIL", {"Gmail"}},
        {"gmail.com", {"Gmail"}},
        {"foo", {"foo only", "split"}},
        {"foo bar", {"split"}},
        {"  BAR\tfoo  ", {"split"}},
        {"bar only", {"bar only"}},
        {"abc def", {"abc"}},
        {"abcdef", {}},         // no word spans two fields
        {"cdef", {}},
        {"work", {"tagged"}},
        {"home tagged", {"tagged"}},
        {"extra.example", {"extra"}},
        {"remark", {"hidden notes"}},
        {"ghost", {"shielded title"}},
        {"\xC4\xB0STANBUL", {"\xC4\xB0stanbul"}},  // İ lowercases to i + U+0307
        {"ISTANBUL", {"istanbul"}},
        {"passwordword", {}},
        {"customword", {}},
        {"pinword", {}},
        {"oddurlword", {}},
        {"attachword", {}},
        {"groupword", {}},
        {"old", {}},
        {"current", {"current"}},
        {"", {}},
        {"   ", {}},
        {"\t\n\xE3\x80\x80", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(c.query), c.titles) << c.query;
}

TEST_F(Search, RecordedRecycleBinIsSkippedEvenWhenDisabled)
{
    EXPECT_EQ(titles("mail"), std::vector<std::string>{"Gmail"});
    db.meta.recycle_bin_enabled = false;
    EXPECT_EQ(titles("mail"), std::vector<std::string>{"Gmail"});
    db.meta.recycle_bin_uuid.reset();
    // With no bin recorded, its entries are ordinary ones again. The order also shows that titles
    // sort without regard to case: by bytes, "Gmail" would come before "binned mail".
    EXPECT_EQ(titles("mail"), (std::vector<std::string>{"binned mail", "deeply binned mail", "Gmail"}));
}

TEST_F(Search, ResultsInTitleOrder)
{
    const auto rows = search_entries(db, "o", now);
    // Without several rows the order check below would pass trivially.
    ASSERT_GT(rows.size(), 3u);
    EXPECT_TRUE(std::ranges::is_sorted(rows, [](const EntrySummary& a, const EntrySummary& b) {
        return compare_entry_summaries(a, b) < 0;
    }));
}

TEST_F(Search, NextYieldsOneMatchAtATimeUntilTheEntriesAreExhausted)
{
    const SearchIndex index(db);
    // The cast gives both list elements one type; a bare nullptr beside a pointer would not let
    // the list's type be deduced.
    for (const SearchIndex* with : {static_cast<const SearchIndex*>(nullptr), &index}) {
        SearchState state(db, "only", now, with);
        std::vector<std::string> found;
        while (const auto row = search_next(state))
            found.push_back(row->title);
        // Single matches are compared as a set, since this test does not fix the order in which
        // they are yielded.
        std::ranges::sort(found);
        EXPECT_EQ(found, (std::vector<std::string>{"bar only", "foo only"}));
        // Asking again after the end is allowed and keeps giving nothing.
        EXPECT_EQ(search_next(state), std::nullopt);

        SearchState blank(db, " ", now, with);
        EXPECT_EQ(search_next(blank), std::nullopt);
    }
}

TEST_F(Search, TheIndexHoldsEveryEntryOutsideTheBinOnceInTheMapsOrder)
{
    const SearchIndex index(db);
    std::vector<kdbxmill::EntryId> indexed;
    for (const auto& row : index.rows())
        indexed.push_back(row.id);
    std::vector<kdbxmill::EntryId> walked;
    // The word "binned" appears in the titles of the bin's entries and no others, so this picks
    // the expected rows without using the search's own bin test.
    for (const auto& [id, entry] : db.entries)
        if (entry.get("Title").value_or("").find("binned") == std::string_view::npos)
            walked.push_back(id);
    EXPECT_EQ(indexed, walked);
    const auto gmail = std::ranges::find_if(index.rows(), [&](const auto& row) {
        return db.entries.at(row.id).get("Title") == "Gmail";
    });
    ASSERT_NE(gmail, index.rows().end());
    // The indexed text is lowercased, and a newline ends each field. That newline keeps "abcdef"
    // from matching a title "abc" followed by a user name "def".
    EXPECT_EQ(index.text(*gmail), "gmail\nhttps://accounts.gmail.com/\n");
}

TEST(SearchBatches, ManyMatchesAcrossBatchesWithAndWithoutTheIndex)
{
    auto db = empty_database();
    const auto bin = db.root_group_mut().add_group().id();
    db.meta.recycle_bin_uuid = bin;
    std::vector<std::string> expected;
    for (int n = 0; n < 100; ++n) {
        // Counting from 1000 gives every title four digits, so title order equals number order and
        // the expected list needs no sorting.
        const std::string title = "row " + std::to_string(1000 + n);
        add_entry(db, n % 3 == 0 ? bin : db.root, {{"Title", title}, {"Notes", n % 2 ? "odd" : "even"}});
        // Only odd numbers outside the bin remain: 1, 5 and 7 are expected, while 3 and 9 are
        // binned and 2 has the note "even".
        if (n % 3 != 0 && n % 2 == 1)
            expected.push_back(title);
    }
    const SearchIndex index(db);
    for (const SearchIndex* with : {static_cast<const SearchIndex*>(nullptr), &index}) {
        std::vector<std::string> found;
        for (const auto& row : search_entries(db, "ROW odd", now, with))
            found.push_back(row.title);
        EXPECT_EQ(found, expected);
    }
}

// The index packs the texts of neighbouring entries one after another, in blocks of a fixed
// size: what it finds must be what the walk finds, with the same summaries.
TEST(SearchIndexPacking, NeighboursBlocksAndSummariesAsTheWalkSeesThem)
{
    auto db = empty_database();
    // With its title added, each such text exceeds a third of a chunk, so three of them never fit
    // in one and the seven fillers need several.
    const std::string long_notes(SecretChunks::chunk_size / 3, 'n');
    // The last word begins beyond chunk_size, so a text cut off at one chunk would lose it.
    const std::string huge_notes = std::string(SecretChunks::chunk_size + 10, 'h') + " lastword";
    add_entry(db, db.root, {{"Title", "left ab"}});
    add_entry(db, db.root, {{"Title", "cd right"}});
    add_entry(db, db.root, {});  // no text at all
    for (int n = 0; n < 7; ++n)
        add_entry(db, db.root, {{"Title", "filler " + std::to_string(n) + "yz"}, {"Notes", long_notes}});
    add_entry(db, db.root, {{"Title", "zy huge"}, {"Notes", huge_notes}});
    const auto expiring = add_entry(db, db.root, {{"Title", "expiring"}});
    expiring->times.expires = true;
    expiring->times.expiry = utc("2024-05-01T00:00:00Z");

    const SearchIndex index(db);
    // Every row's text is the walk's, wherever its block.
    SearchTextWalk walk(db);
    // Counts on across batches, pairing the walk's items with the index's rows by position; the
    // check after the loop catches rows the walk never reached.
    std::size_t row = 0;
    while (!walk.done())
        for (const auto& item : walk.next_batch()) {
            ASSERT_LT(row, index.rows().size());
            EXPECT_EQ(index.text(index.rows()[row++]), item.text);
        }
    EXPECT_EQ(row, index.rows().size());

    const struct {
        std::string_view query;
        std::vector<std::string> titles;
    } cases[] = {
        {"abcd", {}},  // neither across neighbours in a block
        {"ab cd", {}},
        {"b\ncd", {}},
        {"yzzy", {}},  // nor across two blocks
        {"yz zy", {}},
        {"ab", {"left ab"}},
        {"lastword", {"zy huge"}},
        {"nnnn 6yz", {"filler 6yz"}},
        {"hhh h", {"zy huge"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const auto& summary : search_entries(db, c.query, now, &index))
            found.push_back(summary.title);
        EXPECT_EQ(found, c.titles) << c.query;
    }
    // The two times lie on either side of the expiry on 2024-05-01, so whole summaries are
    // compared both with and without the expired flag.
    for (const auto query : {"e", "i", "xyz", "expiring", "zy"})
        for (const auto when : {utc("2024-04-01T00:00:00Z"), utc("2024-06-01T00:00:00Z")})
            EXPECT_EQ(search_entries(db, query, when, &index), search_entries(db, query, when)) << query;
}

// The hits by reference are the rows the copying search gives, expired flags included.
TEST_F(Search, HitsByReferenceAreTheCopiedRows)
{
    const auto expiring = add_entry(db, db.root, {{"Title", "expiring mail"}});
    expiring->times.expires = true;
    expiring->times.expiry = utc("2024-05-01T00:00:00Z");
    const SearchIndex index(db);
    for (const auto query : {"mail", "only", "i", "nothing here", " "})
        for (const auto when : {utc("2024-04-01T00:00:00Z"), utc("2024-06-01T00:00:00Z")}) {
            const SummaryRows hits = search_hits(index, query, when);
            const std::vector<EntrySummary> copied = search_entries(db, query, when);
            // Must hold before the loop below, which uses one index for both lists.
            ASSERT_EQ(hits.size(), copied.size()) << query;
            EXPECT_EQ(hits.copy_all(), copied) << query;
            for (std::size_t i = 0; i < hits.size(); ++i) {
                EXPECT_EQ(hits.summary(i).title, copied[i].title) << query;
                EXPECT_EQ(hits.expired(i), copied[i].expired) << query;
                EXPECT_EQ(hits.copy(i), copied[i]) << query;
            }
        }
    // One index answers for both times, so expiry is judged at the time passed to the search and
    // not when the index is built. Row 0 is the only match.
    EXPECT_TRUE(search_hits(index, "expiring", utc("2024-06-01T00:00:00Z")).expired(0));
    EXPECT_FALSE(search_hits(index, "expiring", utc("2024-04-01T00:00:00Z")).expired(0));
}

TEST(SearchDeath, EntryUnderAMissingAncestorIsABrokenInvariant)
{
    auto db = empty_database();
    const auto group = db.root_group_mut().add_group();
    add_entry(db, group.id(), {{"Title", "x"}});
    db.meta.recycle_bin_uuid = kdbxmill::GroupId::new_v4();
    // The new id belongs to no group, so following the entry's ancestors leads nowhere. The search
    // must then end the process with this message instead of returning rows as if the tree were
    // whole.
    group->parent = kdbxmill::GroupId::new_v4();
    EXPECT_DEATH(search_entries(db, "x", now), "GroupRef points to a non-existing group");
}

}  // namespace
}  // namespace tarnwick::vault
