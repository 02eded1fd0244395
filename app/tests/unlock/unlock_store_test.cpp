#include "state/quick_unlock.hpp"

#include <sys/resource.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/stand_in_prompt.hpp"
#include "unlock/unlock_key.hpp"

namespace tarnwick::app {
namespace {

using testing::StandInPrompt;

// Every byte gets the same value, so keys made from different numbers never compare equal.
kdbxmill::SecretKey32 key_of(std::uint8_t fill)
{
    kdbxmill::SecretKey32 key;
    std::fill(key.data(), key.data() + key.size, fill);
    return key;
}

struct Store {
    Store()
    {
        auto owned = std::make_unique<StandInPrompt>();
        // The store takes the prompt over in the next line; the tests reach it through this
        // pointer, which ends with the store.
        prompt = owned.get();
        quick_unlock.store = std::make_unique<MemoryUnlockStore>(std::move(owned));
    }
    UnlockStore& store() { return *quick_unlock.store; }

    StandInPrompt* prompt = nullptr;
    QuickUnlock quick_unlock;
};

TEST(UnlockErrorTexts, EachKindHasItsText)
{
    // Unavailable and failed speak with the text they were given; the other kinds have a fixed
    // one.
    EXPECT_EQ(UnlockError::cancelled().message(), "cancelled");
    EXPECT_EQ(UnlockError{UnlockError::Kind::LockedOut}.message(), "locked out");
    EXPECT_EQ(UnlockError::unavailable("no agent").message(), "no agent");
    EXPECT_EQ(UnlockError::no_key().message(), "no key is stored");
    EXPECT_EQ(UnlockError{UnlockError::Kind::NeedsPrompt}.message(), "the key needs the prompt");
    EXPECT_EQ(UnlockError::failed("refused").message(), "refused");
}

TEST(MemoryUnlockStore, AKeyIsHandedOutOnlyAfterThePrompt)
{
    Store s;
    MUST(s.store().store("/d/a.kdbx", key_of(1)));
    EXPECT_EQ(MUST(s.store().load("/d/a.kdbx", "Unlock a")), key_of(1));
    EXPECT_EQ(s.prompt->confirm_count(), 1);
    // This answer is for one confirmation only. The prompt's own error comes out of load
    // unchanged, and a refusal does not make the store unable to prompt.
    s.prompt->answer_next(kdbxmill::fail(UnlockError::cancelled()));
    const auto refused = s.store().load("/d/a.kdbx", "Unlock a");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, UnlockError::Kind::Cancelled);
    EXPECT_TRUE(s.store().can_prompt());
}

TEST(MemoryUnlockStore, LoadingWithoutAKeyAsksNobody)
{
    Store s;
    const auto loaded = s.store().load("/d/a.kdbx", "Unlock a");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, UnlockError::Kind::NoKey);
    // The key is looked for before the prompt is shown, so nobody is asked for a password that
    // could unlock nothing.
    EXPECT_EQ(s.prompt->confirm_count(), 0);
}

TEST(MemoryUnlockStore, AKeyForgottenWhileThePromptIsOpenIsNotHandedOut)
{
    Store s;
    MUST(s.store().store("/d/a.kdbx", key_of(1)));
    // The key vanishes in the middle of load. It has to be looked up again after the prompt
    // agreed; a copy taken beforehand would still be handed out here.
    s.prompt->during_next_confirm([&] { MUST(s.store().forget("/d/a.kdbx")); });
    const auto loaded = s.store().load("/d/a.kdbx", "Unlock a");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, UnlockError::Kind::NoKey);
}

TEST(MemoryUnlockStore, PathsEqualByComponentsShareOneKeyAndAStoreReplaces)
{
    Store s;
    // Doubled slashes and "." do not make another key: the store below under the plain spelling
    // replaces this one, and load then gives key 2.
    MUST(s.store().store("/d//a.kdbx", key_of(1)));
    EXPECT_TRUE(s.store().has_key("/d/a.kdbx"));
    EXPECT_TRUE(s.store().has_key("/d/./a.kdbx"));
    EXPECT_FALSE(s.store().has_key("/d/b.kdbx"));
    MUST(s.store().store("/d/a.kdbx", key_of(2)));
    EXPECT_EQ(MUST(s.store().load("/d//a.kdbx", "")), key_of(2));
    MUST(s.store().forget("/d/./a.kdbx"));
    // The forget above removed the one shared key, so a second one reports NoKey;
    // apply_quick_unlock_choice counts that as no failure.
    const auto again = s.store().forget("/d/a.kdbx");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, UnlockError::Kind::NoKey);
}

TEST(MemoryUnlockStore, TheReasonIsThePrompts)
{
    Store s;
    EXPECT_EQ(s.store().unavailable(), std::nullopt);
    s.prompt->set_reason("no polkit");
    EXPECT_EQ(s.store().unavailable(), "no polkit");
}

TEST(LockedKey, HoldsTheKeyOnALockedPageAndWipesItOnMove)
{
    rlimit limit{};
    getrlimit(RLIMIT_MEMLOCK, &limit);
    LockedKey32 first(key_of(7));
    EXPECT_EQ(first.copy(), key_of(7));
    // Locking memory can be refused when the process's limit is small, so it is demanded only from
    // 64 KiB up. The key itself must be readable either way.
    if (limit.rlim_cur >= 65536) {
        EXPECT_TRUE(first.locked());
    }
    LockedKey32 second(key_of(9));
    // The target already holds key 9, which is replaced; the source gives up its memory and is
    // left with a null pointer.
    second = std::move(first);
    EXPECT_EQ(second.copy(), key_of(7));
    EXPECT_EQ(first.data(), nullptr);
}

TEST(RememberUnlockKey, StoresOnlyForAChosenDatabaseWithAUsablePrompt)
{
    struct Case {
        std::optional<bool> choice;
        bool has_entry;
        std::optional<std::string> reason;
        bool stored;
    };
    // A key is kept only for a choice of true together with a usable prompt; declined, never asked
    // and no entry at all each store nothing.
    const Case cases[] = {
        {true, true, std::nullopt, true},
        {true, true, "no polkit", false},
        {false, true, std::nullopt, false},
        {std::nullopt, true, std::nullopt, false},
        {std::nullopt, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        Store s;
        s.prompt->set_reason(c.reason);
        std::vector<config::DatabaseEntry> databases;
        if (c.has_entry)
            databases.push_back({.path = "/d/a.kdbx", .quick_unlock = c.choice});
        // Storing nothing is a success too, not an error the caller would have to handle.
        EXPECT_TRUE(remember_unlock_key(s.quick_unlock, databases, "/d//a.kdbx", key_of(3)).has_value());
        EXPECT_EQ(s.store().has_key("/d/a.kdbx"), c.stored);
        // Counted as opened with the password whatever was stored.
        EXPECT_TRUE(s.quick_unlock.opened_this_run.value.contains("/d/a.kdbx"));
    }
}

}  // namespace
}  // namespace tarnwick::app
