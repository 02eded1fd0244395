/*
 * Checks two small steps of an import: naming the group that receives it, and turning the
 * converted data into the report. The clock is set by hand, which makes the date in the name
 * predictable, and the report is compared as a whole.
 */
#include <gtest/gtest.h>

#include "support/manual_clock.hpp"
#include "vault/edit/import_report.hpp"

namespace tarnwick::vault {
namespace {

TEST(ImportReportTest, TheGroupIsNamedAfterTheSourceAndTodaysDateInUtc)
{
    // The last second of the day in UTC, so one more second must change the date in the name.
    testing::ManualClock clock(1740873599);  // 2025-03-01T23:59:59Z
    EXPECT_EQ(import_group_name("1Password", clock), "Imported from 1Password 2025-03-01");
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(import_group_name("1Password", clock), "Imported from 1Password 2025-03-02");
}

TEST(ImportReportTest, TheReportTakesTheTitleRefusalsAndHeldPasskeys)
{
    ConvertedImport converted;
    converted.group_title = "Imported from 1Password 2025-03-01";
    converted.groups.push_back(ImportGroup{ImportParent{ImportParent::Top{}}, "Vault"});
    converted.entries.emplace_back();
    converted.entries.back().edit.password = kdbxmill::SecretText("never reported");
    converted.refused = {{"Bank", "passkey", "its key cannot be read"}};
    // Neither this nor passkeys_with_extensions is named in the expected report, so a value
    // carried over from them would break the comparison.
    converted.dropped = {"crypto_wallet"};
    converted.passkeys_held = 2;
    converted.passkeys_with_extensions = 1;
    const std::vector<ImportedEntry> imported = {{"0a1b", "Mail", "login"}};

    // The converted data is moved in and must not be read afterwards; the imported entries are
    // passed separately.
    const CredentialImportReport report = import_result_from_parts(std::move(converted), "id-text", imported);
    EXPECT_EQ(report, (CredentialImportReport{
                          .group_id = "id-text",
                          .group_title = "Imported from 1Password 2025-03-01",
                          .imported = imported,
                          .passkeys_held = 2,
                          .refused = {{"Bank", "passkey", "its key cannot be read"}},
                      }));
}

}  // namespace
}  // namespace tarnwick::vault
