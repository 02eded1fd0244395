/*
 * Turns small hand-built import batches into converted entries and checks the entries, groups,
 * tags, fields and attachments that come out. Free functions build one credential each, item()
 * collects them under a title, and one_vault() wraps the items in a batch. The fixture then passes
 * the batch to convert_import_items together with an empty database and a clock set to a known
 * time. Tests that expect success read the returned ConvertedImport, and tests that expect a
 * refusal compare its exact message. The name rule for attachments is also tested directly,
 * without a batch.
 */
#include <gtest/gtest.h>

#include <string>

#include "import/convert/convert_items.hpp"
#include "import/convert/import_names.hpp"
#include "import_items.hpp"
#include "support/entry_fixture.hpp"
#include "support/manual_clock.hpp"

namespace tarnwick::imports {
namespace {

using C = ImportCredential;
using kdbxmill::SecretBytes;
using kdbxmill::SecretText;
using testing::items_of;
using vault::ConvertedEntry;
using vault::ConvertedImport;

// The password is wrapped only when there is one, so nullopt stays absent instead of turning into
// an empty secret.
ImportCredential login(std::optional<std::string> username, std::optional<std::string> password)
{
    return {C::Login{std::move(username), password ? std::optional<SecretText>(SecretText(*password)) : std::nullopt}};
}
ImportCredential generated(std::string_view password)
{
    return {C::GeneratedPassword{SecretText(password)}};
}
ImportCredential note(std::string_view text)
{
    return {C::Note{SecretText(text)}};
}
ImportCredential file(std::string name, std::string_view data)
{
    return {C::File{std::move(name), SecretBytes(data)}};
}
// The secret is given as raw bytes, not as base32 text, so "12345" appears as GEZDGNBV in the
// expected address. The period is set to 30 here. The two nullopt members stay unset, and the
// expected addresses carry the item's title as their label.
ImportCredential code(std::string_view secret, std::uint32_t digits, std::string algorithm = "SHA1")
{
    return {C::Code{SecretBytes(secret), std::move(algorithm), std::nullopt, std::nullopt, 30, digits}};
}
ImportCredential custom(std::string kind, std::vector<std::pair<std::string, std::string>> fields)
{
    C::Custom credential{std::move(kind), {}};
    // The pairs are taken by reference so that each name can be moved out of the local vector.
    // Fields keep the order given, which matters because the numbering of duplicate names depends
    // on it.
    for (auto& [name, value] : fields)
        credential.fields.push_back(ImportField{std::move(name), SecretText(value), false});
    return {std::move(credential)};
}

// Credentials are appended in argument order. That order is part of what is tested, since the
// first login fills the entry's own user name and password and the first credential decides the
// kind.
template <class... Credentials>
ImportItem item(std::string title, Credentials... credentials)
{
    ImportItem made;
    // The id is built before the title is moved away on the next line. Items with equal titles
    // therefore share an id, and collections in these tests refer to items by it, such as "id-a"
    // for the title "a".
    made.id = "id-" + title;
    made.title = std::move(title);
    (made.credentials.push_back(std::move(credentials)), ...);
    return made;
}

// The source "Bitwarden" returns in the title of the import group. A batch with this one vault
// gives no group for the vault itself.
ImportBatch one_vault(std::vector<ImportItem> items)
{
    ImportBatch batch{"Bitwarden", {}};
    batch.vaults.push_back(ImportVault{"Personal", {}, std::move(items)});
    return batch;
}

class ConvertItemsTest : public ::testing::Test {
protected:
    // The batch is taken by const reference, so a test can convert it, change it and convert it
    // again. On failure the message is reported and an empty result is returned; error() is read
    // only when there is no value.
    ConvertedImport convert(const ImportBatch& batch)
    {
        auto converted = convert_import_items(db, batch, clock);
        EXPECT_TRUE(converted.has_value()) << (converted ? "" : converted.error().message());
        return converted ? std::move(*converted) : ConvertedImport{};
    }
    ConvertedEntry convert_one(ImportItem imported)
    {
        ConvertedImport converted = convert(one_vault(items_of(std::move(imported))));
        // The size is checked without ending the test, so the return below tests for an empty list
        // before it takes the front entry.
        EXPECT_EQ(converted.entries.size(), 1u);
        return converted.entries.empty() ? ConvertedEntry{} : std::move(converted.entries.front());
    }
    // An unexpected success returns an empty string, which also fails the caller's comparison with
    // the expected message.
    std::string refusal(const ImportBatch& batch)
    {
        auto converted = convert_import_items(db, batch, clock);
        EXPECT_FALSE(converted.has_value());
        return converted ? std::string() : converted.error().message();
    }

    // The date in the expected group title "Imported from Bitwarden 2025-03-01" comes from this
    // clock, so the result does not depend on the day the tests run.
    testing::ManualClock clock{1740824100};  // 2025-03-01T10:15:00Z
    kdbxmill::Database db = testing::empty_database();
};

// Flattens the extra fields to name, value and protection flag, so one comparison covers their
// order, their number and whether each is protected. The values are copied out of the secrets, so
// the result does not depend on the entry's lifetime.
std::vector<std::tuple<std::string, std::string, bool>> fields_of(const ConvertedEntry& entry)
{
    std::vector<std::tuple<std::string, std::string, bool>> fields;
    for (const vault::FieldEdit& field : entry.edit.fields)
        fields.emplace_back(field.name, std::string(field.value.view()), field.is_protected);
    return fields;
}

std::vector<std::string> attachment_names(const ConvertedEntry& entry)
{
    std::vector<std::string> names;
    for (const vault::ImportAttachment& attachment : entry.attachments)
        names.push_back(attachment.name);
    return names;
}

// Each limit is tried on both sides: 20000 entries pass and 20001 are refused, and a text of 65536
// bytes passes while 65537 is refused.
TEST_F(ConvertItemsTest, TheBatchIsAdmittedByItsEntryCountAndTextLengths)
{
    ImportBatch batch = one_vault(items_of());
    // Every item here has the id "id-x", yet 20000 entries come out, so equal ids do not merge
    // items.
    for (int i = 0; i < 20'000; ++i)
        batch.vaults[0].items.push_back(item("x"));
    EXPECT_EQ(convert(batch).entries.size(), 20'000u);
    batch.vaults[0].items.push_back(item("one more"));
    EXPECT_EQ(refusal(batch), "20001 entries is more than 20000");

    ImportBatch long_source = one_vault(items_of(item("a")));
    // 40 + 65497 is 65537 bytes, one too many. The first 40 letters are capitals so that the
    // expected message shows exactly where the quoted source is cut.
    long_source.source = std::string(40, 'S') + std::string(65'497, 's');
    EXPECT_EQ(refusal(long_source), "a value of " + std::string(40, 'S') + " is 65537 bytes, more than 65536");
    long_source.source.pop_back();
    EXPECT_EQ(convert(long_source).entries.size(), 1u);

    // A value that is too long inside an item is reported under the item's title, not under the
    // batch's source.
    ImportBatch long_note = one_vault(items_of(item("Diary", note(std::string(65'537, 'n')))));
    EXPECT_EQ(refusal(long_note), "a value of Diary is 65537 bytes, more than 65536");
    // File data is not held to the text limit: 100000 bytes are well over 65536 and still pass.
    ImportBatch big_file = one_vault(items_of(item("Scan", file("scan.pdf", std::string(100'000, 'f')))));
    EXPECT_EQ(convert(big_file).entries.size(), 1u);
}

// The limit counts resulting entries, not items. 19998 plain items and three passkeys make 20001,
// whereas counting the last item once would give 19999 and pass.
TEST_F(ConvertItemsTest, AnItemWithThreePasskeysCountsThree)
{
    ImportBatch batch = one_vault(items_of());
    for (int i = 0; i < 19'998; ++i)
        batch.vaults[0].items.push_back(item("x"));
    std::vector<ImportCredential> passkeys;
    for (int i = 0; i < 3; ++i)
        passkeys.push_back({C::Passkey{"example.com", "me", SecretBytes("id" + std::to_string(i)), SecretBytes("h"),
                                       SecretBytes("k"), false}});
    ImportItem three = item("three passkeys");
    three.credentials = std::move(passkeys);
    batch.vaults[0].items.push_back(std::move(three));
    EXPECT_EQ(refusal(batch), "20001 entries is more than 20000");
}

// A single vault without collections adds no group, and its entry sits directly in the import
// group. Several vaults become one group each.
TEST_F(ConvertItemsTest, VaultsAndCollectionsBecomeGroups)
{
    ImportBatch single = one_vault(items_of(item("a")));
    ConvertedImport converted = convert(single);
    EXPECT_EQ(converted.group_title, "Imported from Bitwarden 2025-03-01");
    EXPECT_TRUE(converted.groups.empty());
    ASSERT_EQ(converted.entries.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<vault::ImportParent::Top>(converted.entries[0].parent.value));

    ImportBatch two{"src", {}};
    // A vault name that is blank after trimming is replaced by the vault's position counted from
    // 1, so this one is named "1". The second vault's name only loses its outer spaces.
    two.vaults.push_back(ImportVault{"  ", {}, items_of(item("first"))});
    two.vaults.push_back(ImportVault{" Work ", {}, items_of(item("second"))});
    converted = convert(two);
    ASSERT_EQ(converted.groups.size(), 2u);
    EXPECT_EQ(converted.groups[0].name, "1");
    EXPECT_EQ(converted.groups[1].name, "Work");
    // The parent index points into the groups list, so 1 is "Work", the group of the second vault.
    EXPECT_EQ(std::get<vault::ImportParent::Sub>(converted.entries[1].parent.value).index, 1u);
}

// The first collection that lists an item decides its group, and each later listing adds that
// collection's name as a tag. Groups are numbered with a parent before its children, so Shared is
// 0, Team inside it is 1 and No id is 2.
TEST_F(ConvertItemsTest, CollectionsPlaceItemsOnceAndTagThemAfterwards)
{
    ImportBatch batch = one_vault(items_of(item("a"), item("b")));
    // The first "id-a" places the item in Shared, and the second one tags it "Shared", even though
    // it is the same collection. The unknown id is passed over without an error.
    ImportCollection shared{"c1", "Shared", {"id-a", "unknown", "id-a"}, {}};
    shared.children.push_back(ImportCollection{"c2", "Team", {"id-b", "id-a"}, {}});
    batch.vaults[0].collections.push_back(std::move(shared));
    // The id "c1" was already used, so this collection makes no group, nor does its child, and its
    // listing of "id-b" leaves no tag.
    batch.vaults[0].collections.push_back(ImportCollection{"c1", "Repeated id", {"id-b"}, {ImportCollection{"c3", "Child", {}, {}}}});
    // An empty id does not keep a collection from becoming a group. Item b already sits in Team by
    // then, so this listing gives it the tag "No id".
    batch.vaults[0].collections.push_back(ImportCollection{"", "No id", {"id-b"}, {}});
    const ConvertedImport converted = convert(batch);
    ASSERT_EQ(converted.groups.size(), 3u);  // Shared, Team, No id; the repeated id skipped with its child
    EXPECT_EQ(converted.groups[0].name, "Shared");
    EXPECT_EQ(converted.groups[1].name, "Team");
    EXPECT_EQ(std::get<vault::ImportParent::Sub>(converted.groups[1].parent.value).index, 0u);
    EXPECT_EQ(converted.groups[2].name, "No id");
    EXPECT_EQ(std::get<vault::ImportParent::Sub>(converted.entries[0].parent.value).index, 0u);
    EXPECT_EQ(std::get<vault::ImportParent::Sub>(converted.entries[1].parent.value).index, 1u);
    EXPECT_EQ(*converted.entries[0].edit.tags, (std::vector<std::string>{"Shared", "Team"}));
    EXPECT_EQ(*converted.entries[1].edit.tags, (std::vector<std::string>{"No id"}));
}

TEST_F(ConvertItemsTest, TitlesTagsUrlsNotesAndTimes)
{
    // A blank title is replaced by the host of the first URL in lower case, while the URL itself
    // keeps its spelling and has no scheme added.
    ImportItem blank = item("   ");
    blank.urls = {"Mail.Example.COM/login", "https://second"};
    blank.android_apps = {"com.example.app"};
    // The repeated tag is dropped, and being a favorite adds the tag "Favorite" after the item's
    // own.
    blank.tags = {"a", "a", "b"};
    blank.favorite = true;
    blank.subtitle = "me@example.com";
    blank.created = "2024-01-02T03:04:05Z";
    // 30 February does not exist, so the time is left unset and the rest of the item is still
    // converted.
    blank.modified = "2024-02-30T10:00:00Z";
    const ConvertedEntry entry = convert_one(std::move(blank));
    EXPECT_EQ(entry.title, "mail.example.com");
    EXPECT_EQ(entry.edit.title, "mail.example.com");
    EXPECT_EQ(*entry.edit.tags, (std::vector<std::string>{"a", "b", "Favorite"}));
    EXPECT_EQ(entry.edit.url, "Mail.Example.COM/login");
    EXPECT_EQ(*entry.edit.extra_urls, (std::vector<std::string>{"https://second", "androidapp://com.example.app"}));
    EXPECT_EQ(entry.edit.notes, "me@example.com");
    EXPECT_EQ(entry.created, testing::utc("2024-01-02T03:04:05Z"));
    EXPECT_FALSE(entry.modified.has_value());
    // An item without credentials still gets a kind, and that is "login".
    EXPECT_EQ(entry.kind, "login");

    EXPECT_EQ(convert_one(item(" \t")).title, "Untitled");
    // A title that is not blank keeps its outer spaces, unlike a vault name. The time below has a
    // space instead of "T" and no zone, so it is left unset.
    ImportItem spaced = item(" Bank ");
    spaced.created = "2024-01-01 10:00:00";
    const ConvertedEntry bank = convert_one(std::move(spaced));
    EXPECT_EQ(bank.title, " Bank ");
    EXPECT_FALSE(bank.created.has_value());
    // Tags and extra URLs are present but empty here, while a missing URL is left unset. Code that
    // reads the edit has to tell these two states apart.
    EXPECT_TRUE(bank.edit.tags->empty());
    EXPECT_TRUE(bank.edit.extra_urls->empty());
    EXPECT_FALSE(bank.edit.url.has_value());
}

// The first login fills the entry's own user name and password, and what the others hold becomes
// numbered extra fields. The third login has no user name, so it adds "Password 3" without a "User
// name 3". Passwords are protected fields and user names are not.
TEST_F(ConvertItemsTest, LoginsAndGeneratedPasswords)
{
    const ConvertedEntry two = convert_one(item("Two", login("first", "pw1"), login("second", "pw2"), login(std::nullopt, "pw3")));
    EXPECT_EQ(two.edit.username, "first");
    EXPECT_EQ(two.edit.password->view(), "pw1");
    EXPECT_EQ(fields_of(two), (std::vector<std::tuple<std::string, std::string, bool>>{
                                  {"User name 2", "second", false}, {"Password 2", "pw2", true}, {"Password 3", "pw3", true}}));

    // A login's password takes the password slot even when the generated one comes first, and the
    // generated one moves to a protected field. The kind still follows the first credential, so it
    // is "generated_password".
    const ConvertedEntry before = convert_one(item("Before", generated("gen"), login("me", "pw")));
    EXPECT_EQ(before.edit.password->view(), "pw");
    EXPECT_EQ(fields_of(before), (std::vector<std::tuple<std::string, std::string, bool>>{{"Generated password", "gen", true}}));
    EXPECT_EQ(before.kind, "generated_password");

    const ConvertedEntry after = convert_one(item("After", login("me", "pw"), generated("gen")));
    EXPECT_EQ(after.edit.password->view(), "pw");
    EXPECT_EQ(fields_of(after), (std::vector<std::tuple<std::string, std::string, bool>>{{"Generated password", "gen", true}}));

    // With no login to compete with, the generated password becomes the entry's password and no
    // extra field is made.
    const ConvertedEntry alone = convert_one(item("Alone", generated("gen")));
    EXPECT_EQ(alone.edit.password->view(), "gen");
    EXPECT_TRUE(alone.edit.fields.empty());

    const ConvertedEntry no_user = convert_one(item("No user", login(std::nullopt, "pw")));
    EXPECT_FALSE(no_user.edit.username.has_value());
    EXPECT_TRUE(no_user.edit.fields.empty());
}

TEST_F(ConvertItemsTest, CustomFieldsAreNamedClearOfTheEntrysOwnAndTagged)
{
    // Names are trimmed and then kept apart from the entry's own. "Password", "otp" and names such
    // as "KPEX_x" get the prefix "Field: ", and a blank name becomes "Field". Duplicates are
    // counted from 2, so the last "Field" meets the one made from the blank name and becomes
    // "Field 2". "KP2" shows that a similar beginning is not enough for the prefix.
    const ConvertedEntry entry = convert_one(item("Identity", custom("identity", {{"Password", "1"}, {" ", "2"}, {"PIN", "3"},
                                                                                   {"PIN", "4"}, {"KPEX_x", "5"},
                                                                                   {"KeeAgent.settings", "6"}, {" otp ", "7"},
                                                                                   {"KP2", "8"}, {"Field", "9"}})));
    EXPECT_EQ(fields_of(entry), (std::vector<std::tuple<std::string, std::string, bool>>{
                                    {"Field: Password", "1", false}, {"Field", "2", false}, {"PIN", "3", false},
                                    {"PIN 2", "4", false}, {"Field: KPEX_x", "5", false},
                                    {"Field: KeeAgent.settings", "6", false}, {"Field: otp", "7", false},
                                    {"KP2", "8", false}, {"Field 2", "9", false}}));
    EXPECT_EQ(*entry.edit.tags, (std::vector<std::string>{"Identity"}));
    EXPECT_EQ(entry.kind, "identity");
    const std::vector<std::pair<std::string, std::string>> tags = {
        {"api_key", "API key"}, {"address", "Address"}, {"card", "Credit card"}, {"wifi", "Wi-Fi"}};
    // The credentials have no fields, so each tag can only come from the kind.
    for (const auto& [kind, tag] : tags)
        EXPECT_EQ(*convert_one(item("x", custom(kind, {}))).edit.tags, (std::vector<std::string>{tag}));
    // The kind "login" adds no tag.
    EXPECT_TRUE(convert_one(item("x", custom("login", {}))).edit.tags->empty());
}

TEST_F(ConvertItemsTest, FilesGetUniqueNames)
{
    // The number goes before the extension, and a leading dot does not start an extension. The
    // second "scan.pdf" takes "scan (2).pdf", so the later file that really has this name becomes
    // "scan (2) (2).pdf": its own number is treated as part of the name and not counted up.
    const ConvertedEntry entry = convert_one(item("Files", file("scan.pdf", "1"), file("scan.pdf", "2"), file(".env", "3"),
                                                            file(".env", "4"), file("scan (2).pdf", "5"), file("README", "6"),
                                                            file("README", "7")));
    EXPECT_EQ(attachment_names(entry), (std::vector<std::string>{"scan.pdf", "scan (2).pdf", ".env", ".env (2)",
                                                                 "scan (2) (2).pdf", "README", "README (2)"}));
    EXPECT_EQ(entry.attachments[1].data.view(), "2");
}

TEST_F(ConvertItemsTest, ACopyOfTheBatchKeepsItsFilesAndAConsumedOneGivesThemUp)
{
    // convert() sees the batch as const, so the file's bytes must still be in it afterwards. The
    // second conversion is given the batch as an rvalue, and the batch is not read again after
    // that.
    ImportBatch batch = one_vault(items_of(item("Files", file("a.txt", "bytes"))));
    EXPECT_EQ(convert(batch).entries[0].attachments[0].data.view(), "bytes");
    EXPECT_EQ(batch.vaults[0].items[0].credentials[0].get<C::File>()->data.view(), "bytes");
    auto consumed = convert_import_items(db, std::move(batch), clock);
    ASSERT_TRUE(consumed.has_value());
    EXPECT_EQ(consumed->entries[0].attachments[0].data.view(), "bytes");
}

TEST_F(ConvertItemsTest, NotesAreJoined)
{
    // Notes are joined with one blank line between them, and the subtitle comes before them. An
    // empty subtitle adds neither text nor separator.
    EXPECT_EQ(convert_one(item("n", note("one"), note("two"))).edit.notes, "one\n\ntwo");
    ImportItem subtitled = item("n", note("body"));
    subtitled.subtitle = "sub";
    EXPECT_EQ(convert_one(std::move(subtitled)).edit.notes, "sub\n\nbody");
    ImportItem empty_subtitle = item("n", note("body"));
    empty_subtitle.subtitle = "";
    EXPECT_EQ(convert_one(std::move(empty_subtitle)).edit.notes, "body");
}

TEST_F(ConvertItemsTest, OneTimeCodesAreAddressesOrRefusals)
{
    // The first code becomes the entry's own one-time code, with "sha-256" written as SHA256 in
    // its address. The second is refused for its 9 digits. The third becomes "One-time code 2",
    // not 3, because a refused code uses up no number.
    ImportBatch batch = one_vault(items_of(item("Codes", code("12345", 6, "sha-256"), code("abc", 9), code("xyz", 8))));
    const ConvertedImport converted = convert(batch);
    const ConvertedEntry& entry = converted.entries[0];
    ASSERT_TRUE(entry.edit.otp.has_value());
    EXPECT_EQ(entry.edit.otp->view(), "otpauth://totp/Codes?secret=GEZDGNBV&digits=6&period=30&algorithm=SHA256");
    EXPECT_EQ(fields_of(entry), (std::vector<std::tuple<std::string, std::string, bool>>{
                                    {"One-time code 2", "otpauth://totp/Codes?secret=PB4XU&digits=8&period=30&algorithm=SHA1", true}}));
    // A refused credential is recorded with the item's title, its kind and the reason, and the
    // entry is still made.
    EXPECT_EQ(converted.refused, (std::vector<vault::ImportRefused>{{"Codes", "code", "the one-time code has 9 digits"}}));
    EXPECT_EQ(entry.kind, "code");
}

TEST_F(ConvertItemsTest, UnsupportedKindsAreDroppedAndTheItemStillGivesAnEntry)
{
    // Nothing in this item can be converted, yet it gives an entry of the default kind "login".
    // The unsupported kinds are listed in order so that they do not vanish unnoticed.
    ImportBatch batch = one_vault(items_of(item("Odd", ImportCredential{C::Unsupported{"crypto_wallet"}}, ImportCredential{C::Unsupported{"x"}})));
    const ConvertedImport converted = convert(batch);
    ASSERT_EQ(converted.entries.size(), 1u);
    EXPECT_EQ(converted.entries[0].kind, "login");
    EXPECT_EQ(converted.dropped, (std::vector<std::string>{"crypto_wallet", "x"}));
}

TEST_F(ConvertItemsTest, AttachmentNamesCountK)
{
    // The number starts at 2 and rises until the name is free: "scan (2).pdf" is taken, so
    // "scan.pdf" becomes "scan (3).pdf".
    NameSet taken = {"scan.pdf", "scan (2).pdf", ".profile", "noext"};
    EXPECT_EQ(unique_attachment_name(taken, "scan.pdf"), "scan (3).pdf");
    EXPECT_EQ(unique_attachment_name(taken, ".profile"), ".profile (2)");
    EXPECT_EQ(unique_attachment_name(taken, "noext"), "noext (2)");
    EXPECT_EQ(unique_attachment_name(taken, "free.txt"), "free.txt");
    // Only the last extension is split off, so the number lands between "a.tar" and ".gz". The set
    // may be a temporary, so the function does not add the chosen name to a caller's set; a caller
    // naming several files must record each name itself.
    EXPECT_EQ(unique_attachment_name({"a.tar.gz"}, "a.tar.gz"), "a.tar (2).gz");
}

}  // namespace
}  // namespace tarnwick::imports
