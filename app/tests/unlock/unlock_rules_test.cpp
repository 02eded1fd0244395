/*
 * Checks the rules that say whether a database can be opened by quick unlock, the JSON each state
 * is sent as, and how the user's choice takes effect. quick_unlock_state looks at the prompt, the
 * database's entry, this run's openings, the stored key and the age of the last password check,
 * and the first rule that applies gives the answer. apply_quick_unlock_choice changes the entry
 * and the store those rules read. Time is a text handed in, so the limits can be tested to the
 * millisecond.
 */
#include "unlock/unlock_rules.hpp"

#include <gtest/gtest.h>

#include "support/stand_in_prompt.hpp"

namespace tarnwick::app {
namespace {

using Kind = UnlockState::Kind;
using testing::StandInPrompt;

constexpr std::string_view now = "20261216T120000.500Z";

struct Rules {
    Rules()
    {
        auto owned = std::make_unique<StandInPrompt>();
        // Taken before the move below: the store owns the prompt from then on, and this pointer is
        // good for as long as the store lives.
        prompt = owned.get();
        quick_unlock.store = std::make_unique<MemoryUnlockStore>(std::move(owned));
    }

    StandInPrompt* prompt = nullptr;
    QuickUnlock quick_unlock;
    config::Config config;
};

// The defaults describe a database that is ready: chosen, opened in this run, with a key, and
// checked 6 days before now where 14 are allowed. A row names only what it changes.
struct Case {
    std::string name;
    bool entry = true;
    std::optional<bool> choice = true;
    bool opened = true;
    bool key = true;
    std::optional<std::string> checked = "20261210T120000.500Z";
    std::uint64_t days = 14;
    std::optional<std::string> reason = std::nullopt;
    UnlockState answer;
};

TEST(QuickUnlockState, TheRulesInTheirOrder)
{
    // Rows with several things wrong fix the order. An unusable prompt comes before all else, and
    // its last value is true only for an entry with quick unlock chosen. "not this run" lacks the
    // key as well and still answers StartOfRun, so that rule comes before the one for the key.
    const Case cases[] = {
        {.name = "ready", .answer = {Kind::Ready}},
        {.name = "unavailable wins", .opened = false, .key = false, .reason = "no polkit",
         .answer = {Kind::Unavailable, "no polkit", true}},
        {.name = "unavailable, declined", .choice = false, .reason = "no polkit",
         .answer = {Kind::Unavailable, "no polkit", false}},
        {.name = "unavailable, no entry", .entry = false, .reason = "no polkit",
         .answer = {Kind::Unavailable, "no polkit", false}},
        {.name = "no entry", .entry = false, .answer = {Kind::NotOffered}},
        {.name = "never asked", .choice = std::nullopt, .answer = {Kind::NotOffered}},
        {.name = "declined", .choice = false, .answer = {Kind::Declined}},
        {.name = "not this run", .opened = false, .key = false, .answer = {Kind::StartOfRun}},
        {.name = "no key", .key = false, .answer = {Kind::NeedsPassword}},
        {.name = "days 0, nothing checked", .checked = std::nullopt, .days = 0, .answer = {Kind::Ready}},
        {.name = "days 0, garbled", .checked = "yesterday", .days = 0, .answer = {Kind::Ready}},
        {.name = "never checked", .checked = std::nullopt, .answer = {Kind::PasswordDue}},
        {.name = "garbled", .checked = "20261210 120000", .answer = {Kind::PasswordDue}},
        {.name = "no such day", .checked = "20260230T120000.000Z", .answer = {Kind::PasswordDue}},
        {.name = "later than now", .checked = "20261216T120000.501Z", .answer = {Kind::PasswordDue}},
        {.name = "same instant", .checked = std::string(now), .answer = {Kind::Ready}},
        {.name = "14 days less 1 ms", .checked = "20261202T120000.501Z", .answer = {Kind::Ready}},
        {.name = "exactly 14 days", .checked = "20261202T120000.500Z", .answer = {Kind::PasswordDue}},
        {.name = "13 days 23:59", .checked = "20261202T120100.500Z", .answer = {Kind::Ready}},
        {.name = "one day, days 1", .checked = "20261215T120000.500Z", .days = 1, .answer = {Kind::PasswordDue}},
        {.name = "huge days", .checked = "00010101T000000.000Z", .days = UINT64_MAX, .answer = {Kind::Ready}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rules rules;
        rules.prompt->set_reason(c.reason);
        // A check is due once the full number of days has passed: with 14 days, a check at
        // 12:00:00.500 on 2 December is due, one a millisecond later is not. A stamp later than
        // now or one that cannot be read is due too. Zero days switches the rule off, even for a
        // garbled stamp, and the largest number must not overflow into a due check.
        rules.config.settings.password_check_days = c.days;
        // Stands first in the list with a declined choice, so a lookup that did not compare paths
        // would give itself away.
        rules.config.database.push_back({.path = "/d/other.kdbx", .quick_unlock = false});
        if (c.entry)
            rules.config.database.push_back(
                {.path = "/d/a.kdbx", .password_checked = c.checked, .quick_unlock = c.choice});
        if (c.opened)
            rules.quick_unlock.opened_this_run.value.insert("/d/a.kdbx");
        if (c.key)
            MUST(rules.quick_unlock.store->store("/d/a.kdbx", kdbxmill::SecretKey32{}));
        // Asked with a doubled slash: entry, opening and key are all kept under /d/a.kdbx and must
        // be found by components.
        EXPECT_EQ(quick_unlock_state(rules.quick_unlock, rules.config, "/d//a.kdbx", now), c.answer);
    }
}

TEST(QuickUnlockState, OnTheWire)
{
    // The reason and "on" are written for Unavailable only, and quotes inside the reason have to
    // be escaped.
    const std::pair<UnlockState, std::string> cases[] = {
        {{Kind::Unavailable, "no \"polkit\"", true}, R"({"state":"unavailable","reason":"no \"polkit\"","on":true})"},
        {{Kind::NotOffered}, R"({"state":"not_offered"})"},
        {{Kind::Declined}, R"({"state":"declined"})"},
        {{Kind::Ready}, R"({"state":"ready"})"},
        {{Kind::PasswordDue}, R"({"state":"password_due"})"},
        {{Kind::StartOfRun}, R"({"state":"start_of_run"})"},
        {{Kind::NeedsPassword}, R"({"state":"needs_password"})"},
    };
    for (const auto& [state, json] : cases) {
        JsonWriter out;
        write_unlock_state(out, state);
        EXPECT_EQ(MUST(std::move(out).finish()).view(), json);
    }
}

TEST(QuickUnlockChoice, RecordsTheChoiceAndStoresOrForgets)
{
    Rules rules;
    std::vector<config::DatabaseEntry> databases = {{.path = "/d/a.kdbx"}};
    const kdbxmill::SecretKey32 key;
    // The doubled slash must lead to the existing entry; the choice is recorded there and the key
    // stored with it.
    MUST(apply_quick_unlock_choice(rules.quick_unlock, databases, "/d//a.kdbx", true, key));
    EXPECT_EQ(databases[0].quick_unlock, true);
    EXPECT_TRUE(rules.quick_unlock.store->has_key("/d/a.kdbx"));
    MUST(apply_quick_unlock_choice(rules.quick_unlock, databases, "/d/a.kdbx", false, std::nullopt));
    EXPECT_EQ(databases[0].quick_unlock, false);
    EXPECT_FALSE(rules.quick_unlock.store->has_key("/d/a.kdbx"));
    // Off again with no key kept is no failure.
    MUST(apply_quick_unlock_choice(rules.quick_unlock, databases, "/d/a.kdbx", false, std::nullopt));
    // Turning quick unlock on needs a key to store, and only an open database can give one;
    // turning it off above worked without.
    const auto locked = apply_quick_unlock_choice(rules.quick_unlock, databases, "/d/a.kdbx", true, std::nullopt);
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error().message(), "the database is locked");
    // No entry is added for an unknown path.
    MUST(apply_quick_unlock_choice(rules.quick_unlock, databases, "/d/b.kdbx", true, key));
    // The list stays as it was, yet the key for the unknown path is stored.
    EXPECT_EQ(databases.size(), 1u);
    EXPECT_TRUE(rules.quick_unlock.store->has_key("/d/b.kdbx"));
}

}  // namespace
}  // namespace tarnwick::app
