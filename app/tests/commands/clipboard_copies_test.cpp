// copy_secret and copy_totp on an open vault, through the recording shell: what goes on the
// clipboard, the record and its timer, the refusals, and that a failed copy changes nothing.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/open_vault_probe.hpp"
#include "support/app_fixture.hpp"
#include "support/vault_on_disk.hpp"
#include "vault/otp/entry_totp.hpp"

namespace tarnwick::app {
namespace {

using kdbxmill::Value;

// digits=8 asks for an eight-character code where otpauth addresses default to six, so the size
// check in the TOTP test shows that the address itself was read.
constexpr std::string_view address = "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8";

class ClipboardCopies : public ::testing::Test {
protected:
    // The members are already built when this body runs. unsetenv changes the whole process, so
    // the variable stays unset for later tests in the same binary too.
    ClipboardCopies()
    {
        ::unsetenv("WAYLAND_DISPLAY");
        // The vault is filled as a local and moved into the shared state last. entry_ is an id,
        // not a pointer into the vault, so it still finds the entry after the move.
        vault::OpenVault open = disk_.open();
        entry_ = tarnwick::testing::first_entry(open.database());
        auto entry = tarnwick::testing::database_of(open).entry_mut(entry_).value();
        // The quote, the backslash and the line break all need escaping in JSON, so a copy that
        // took an encoded form of the text would differ. PIN is unprotected, so both kinds of
        // value are covered.
        entry->fields.insert_or_assign("Password", Value::make_protected(kdbxmill::SecretText("p\"a\\ss\nword")));
        entry->fields.insert_or_assign("PIN", Value::make_unprotected(std::string("0000")));
        entry->fields.insert_or_assign("otp", Value::make_protected(kdbxmill::SecretText(address)));
        fixture_.state().vault.vault.emplace(std::move(open));
    }

    // The doubled braces are fmt's escape for literal ones. The field name goes in without JSON
    // escaping, so pass names without quotes or backslashes.
    std::string args(std::string_view field) const
    {
        return fmt::format(R"({{"id": "{}", "field": "{}"}})", entry_.to_string(), field);
    }
    // Gives nullopt when no copy is recorded. The text is copied into a string inside the
    // callback, so the answer stays valid after the record changes.
    std::optional<std::string> record()
    {
        return fixture_.state().clipboard.with([](std::optional<ClipboardRecord>& held) -> std::optional<std::string> {
            return held ? std::optional<std::string>(held->text.view()) : std::nullopt;
        });
    }

    // disk_ is declared before fixture_ and so destroyed after it: the open vault in the fixture's
    // state goes before the disk helper it came from.
    tarnwick::testing::VaultOnDisk disk_;
    testing::AppFixture fixture_;
    kdbxmill::EntryId entry_;
};

TEST_F(ClipboardCopies, CopySecretPutsTheFieldOnTheClipboard)
{
    // Two copies in a row, so the second replaces the first on the clipboard and in the record,
    // while the first one's timer keeps waiting.
    for (std::string_view field : {"Password", "PIN"}) {
        auto answer = fixture_.call("copy_secret", args(field));
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ(answer.json, "null");
    }
    EXPECT_EQ(fixture_.shell.clipboard(), "0000");
    EXPECT_EQ(record(), "0000");
    EXPECT_EQ(fixture_.clear_timers->waiting(), 2u);
    fixture_.clear_timers->fire_next();  // the first copy's timer finds another text
    EXPECT_EQ(fixture_.shell.clipboard(), "0000");
    // The second timer still finds the text it was started for, so this one empties the clipboard.
    fixture_.clear_timers->fire_next();
    EXPECT_EQ(fixture_.shell.clipboard(), "");
}

TEST_F(ClipboardCopies, CopySecretKeepsTheTextExactly)
{
    ASSERT_TRUE(fixture_.call("copy_secret", args("Password")).ok);
    EXPECT_EQ(fixture_.shell.clipboard(), "p\"a\\ss\nword");
}

TEST_F(ClipboardCopies, CopyTotpPutsTheCurrentCode)
{
    auto answer = fixture_.call("copy_totp", fmt::format(R"({{"id": "{}"}})", entry_.to_string()));
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.json, "null");
    // Worked out from the same entry and the vault's own clock, so no code is written down here.
    // Without an open vault the expression is a NotFound failure, which the ASSERT below catches
    // before expected is read.
    auto expected = fixture_.state().vault.vault ? vault::entry_totp(fixture_.state().vault.vault->database(),
                                                                      entry_.to_string(),
                                                                      *fixture_.state().vault.vault->seams().clock)
                                                 : kdbxmill::fail(vault::VaultError{vault::VaultError::NotFound{}});
    ASSERT_TRUE(expected);
    EXPECT_EQ(fixture_.shell.clipboard(), expected->code);
    EXPECT_EQ(fixture_.shell.clipboard().size(), 8u);
    EXPECT_EQ(record(), expected->code);
}

TEST_F(ClipboardCopies, RefusalsLeaveTheClipboardAlone)
{
    // Seeded with a known text, so a refusal that cleared or overwrote the clipboard would show.
    fixture_.shell.set_clipboard("before");
    const std::string id = entry_.to_string();
    // The entry does have an otp field, yet copy_secret answers as if it had none. Lower-case
    // password fails because field names are matched by exact case. A malformed id and a
    // well-formed one without an entry get the same answer.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"copy_secret", args("otp")},
        {"copy_secret", args("KPEX_PASSKEY")},
        {"copy_secret", args("password")},
        {"copy_secret", R"({"id": "not an id", "field": "Password"})"},
        {"copy_totp", R"({"id": "00000000000000000000000000000000"})"},
    };
    // Paired with cases by index, so a case added above needs its text at the same place here.
    const std::vector<std::string> texts = {"entry has no field otp", "entry has no field KPEX_PASSKEY",
                                            "entry has no field password", "not found", "not found"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto answer = fixture_.call(cases[i].first, cases[i].second);
        ASSERT_FALSE(answer.ok) << cases[i].second;
        EXPECT_EQ(answer.error, texts[i]);
    }
    EXPECT_EQ(fixture_.shell.clipboard(), "before");
    EXPECT_EQ(record(), std::nullopt);
    EXPECT_EQ(fixture_.clear_timers->waiting(), 0u);
}

TEST_F(ClipboardCopies, ALockedVaultAnswersItsText)
{
    // An empty optional is the locked state. It is emptied directly, without going through the
    // lock command.
    fixture_.state().vault.vault.reset();
    EXPECT_EQ(fixture_.call("copy_secret", args("Password")).error, "the vault is locked");
    EXPECT_EQ(fixture_.call("copy_totp", fmt::format(R"({{"id": "{}"}})", entry_.to_string())).error,
              "the vault is locked");
}

TEST_F(ClipboardCopies, AFailedWriteAnswersTheClipboardsText)
{
    const std::string held = "The native clipboard is not accessible due to being held by another party.";
    // The failure is set for the next clipboard write. Its text must come back unchanged as the
    // command's error, and neither a record nor a timer may be left for a text that never arrived.
    fixture_.shell.fail_next("write_clipboard", held);
    EXPECT_EQ(fixture_.call("copy_secret", args("Password")).error, held);
    EXPECT_EQ(record(), std::nullopt);
    EXPECT_EQ(fixture_.clear_timers->waiting(), 0u);
}

}  // namespace
}  // namespace tarnwick::app
