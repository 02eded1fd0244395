// Entry edits made through the change protocol, each checked in the saved file opened again.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "support/open_vault_probe.hpp"
#include "support/vault_on_disk.hpp"
#include "vault/open/change.hpp"
#include "vault/edit/entry_edit.hpp"
#include "util/uuid.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using kdbxmill::EntryId;
using kdbxmill::Result;
using kdbxmill::SecretText;

constexpr std::string_view base32_error = "That is neither an otpauth:// address nor a base32 secret.";

// The field's text and whether it is stored protected; none when the entry lacks it.
struct Stored {
    std::string text;
    bool is_protected;
    // Compares the text and the protection together, so a value saved with the wrong protection
    // fails the same check as a wrong text.
    friend bool operator==(const Stored&, const Stored&) = default;
};
// A missing field gives none, while a field that is present but empty gives a Stored with empty
// text. The tests for removal depend on that difference.
std::optional<Stored> stored(const kdbxmill::Entry& entry, std::string_view name)
{
    const auto it = entry.fields.find(name);
    if (it == entry.fields.end())
        return std::nullopt;
    return Stored{std::string(it->second.text()), it->second.is_protected()};
}

struct Custom {
    const char* name;
    const char* value;
    bool is_protected;
};
// Field edits own secret buffers, which an initializer list cannot hand over.
std::vector<FieldEdit> custom(std::initializer_list<Custom> items)
{
    std::vector<FieldEdit> edits;
    for (const Custom& item : items)
        edits.push_back(FieldEdit{item.name, SecretText(item.value), item.is_protected});
    return edits;
}

// An entry without a history and one with an empty history both count as 0.
std::size_t versions(const kdbxmill::Entry& entry)
{
    return entry.history ? entry.history->size() : 0;
}

// Sorted, so that expected lists can be written in alphabetical order whatever order the entry
// holds its fields in.
std::vector<std::string> field_names(const kdbxmill::Entry& entry)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : entry.fields)
        names.push_back(name);
    std::ranges::sort(names);
    return names;
}

// The helpers send each edit through with_change, and saved() then opens the file again and clones
// the entry out of that short-lived database. What the tests compare has therefore been through a
// full save and load.
class EntryEditTest : public ::testing::Test {
protected:
    EntryEditTest() : vault(disk.open()), entry(testing::first_entry(vault.database())) {}

    // Each change a second after the last, so that every save names a backup copy of its own.
    Result<std::string, VaultError> add(const EntryEdit& edit)
    {
        disk.clock.advance(std::chrono::seconds(1));
        // An id and not a reference, so it stays usable if with_change replaces the database
        // before it runs the edit.
        const kdbxmill::GroupId work = testing::work_group(vault.database());
        return with_change(vault, [&](Database& db) { return add_entry(db, work, edit, disk.clock); });
    }
    Result<void, VaultError> edit(const EntryEdit& edit, EntryId id)
    {
        disk.clock.advance(std::chrono::seconds(1));
        return with_change(vault, [&](Database& db) { return edit_entry(db, id, edit, disk.clock); });
    }
    Result<void, VaultError> edit(const EntryEdit& change) { return edit(change, entry); }
    // The first entry as the saved file holds it.
    kdbxmill::Entry saved(EntryId id) { return disk.reopened().entries.at(id).clone_deep(); }
    kdbxmill::Entry saved() { return saved(entry); }
    // Cut to whole seconds like the stamps it is compared with. It matches the last change only
    // until the clock is advanced again.
    kdbxmill::Timestamp now() const { return disk.clock.now().whole_seconds(); }

    // The constructor opens vault from disk and then takes entry from vault, so these three must
    // stay in this order.
    testing::VaultOnDisk disk;
    OpenVault vault;
    EntryId entry;
};

TEST_F(EntryEditTest, AddEntryWritesTheOneTimeCodeAddressFromASpacedLowerCaseSecret)
{
    EntryEdit edit;
    edit.title = "My Bank/Ü";
    // The outer white space, the inner space and dashes and the trailing = signs are dropped and
    // the letters raised to capitals, which leaves the sixteen characters JBSWY3DPEHPK3PXP.
    edit.otp = SecretText("  jbsw-y3dp ehpk-3pxp==\t");
    const auto id_text = add(edit);
    ASSERT_TRUE(id_text) << id_text.error().message();

    const Database db = disk.reopened();
    // add_entry answers the new id as text, so the entry is found by writing out each key in the
    // same form.
    const auto found = std::ranges::find_if(db.entries, [&](const auto& item) { return item.first.to_string() == *id_text; });
    ASSERT_NE(found, db.entries.end());
    const kdbxmill::Entry& added = found->second;
    // The title serves as both label and issuer, percent-encoded: the space becomes %20, the slash
    // %2F and Ü its two UTF-8 bytes, %C3%9C. The address holds the secret, so the field is stored
    // protected.
    EXPECT_EQ(stored(added, "otp"),
              (Stored{"otpauth://totp/My%20Bank%2F%C3%9C?secret=JBFHX9CSUMMI2IFV&issuer=My%20Bank%2F%C3%9C&digits=6"
                      "&period=30",
                      true}));
    EXPECT_EQ(stored(added, "Title"), (Stored{"My Bank/Ü", false}));
    EXPECT_EQ(added.parent, testing::work_group(db));
    EXPECT_EQ(added.times.creation, now());
    EXPECT_EQ(added.times.last_modification, now());
}

TEST_F(EntryEditTest, AddEntryWithNothingGivenHasTheStandardFieldsAutoTypeAndIconZero)
{
    // Moves well away from the time the vault was opened, so the new entry's times cannot match by
    // chance.
    disk.clock.advance(std::chrono::seconds(90));
    const auto id_text = add(EntryEdit{});
    ASSERT_TRUE(id_text) << id_text.error().message();
    EXPECT_EQ(id_text->size(), 36u);
    // Parsing the id and writing it out again must give the same text, which shows that it is in
    // the usual form of a UUID.
    const EntryId id{*kdbxmill::Uuid::parse(*id_text)};
    EXPECT_EQ(id.to_string(), *id_text);

    const kdbxmill::Entry added = saved(id);
    // An edit that gives nothing still makes all five standard fields, each empty, with Password
    // alone protected.
    EXPECT_EQ(field_names(added), (std::vector<std::string>{"Notes", "Password", "Title", "URL", "UserName"}));
    for (const std::string& name : field_names(added))
        EXPECT_EQ(stored(added, name), (Stored{"", name == "Password"})) << name;
    ASSERT_TRUE(added.auto_type);
    EXPECT_TRUE(added.auto_type->enabled);
    EXPECT_FALSE(added.auto_type->default_sequence);
    EXPECT_TRUE(added.auto_type->associations.empty());
    EXPECT_EQ(added.icon, kdbxmill::IconId::built_in(0));
    // Adding is not an edit, so there is no earlier version to archive.
    EXPECT_EQ(versions(added), 0u);
    EXPECT_EQ(added.times, kdbxmill::Times::for_new_item(now()));
}

TEST_F(EntryEditTest, AnEntryOrGroupThatDoesNotExistIsNotFoundAndNothingIsWritten)
{
    const std::string file = testing::read_text(disk.database());
    const kdbxmill::GroupId group = testing::work_group(vault.database());
    // Calls with_change directly, because the add() helper always uses the existing work group.
    const auto no_group = with_change(
        vault, [&](Database& db) { return add_entry(db, kdbxmill::GroupId::new_v4(), EntryEdit{}, disk.clock); });
    ASSERT_FALSE(no_group);
    EXPECT_EQ(no_group.error().message(), "not found");
    const auto no_entry = edit(EntryEdit{}, EntryId::new_v4());
    ASSERT_FALSE(no_entry);
    EXPECT_EQ(no_entry.error().message(), "not found");
    EXPECT_EQ(testing::read_text(disk.database()), file);
    // The database in memory is checked as well as the file: the group still has its one entry.
    EXPECT_EQ(kdbxmill::GroupRef(vault.database(), group)->entries.size(), 1u);
}

TEST_F(EntryEditTest, AnEditOfNothingStillArchivesTheEntryAndStampsIt)
{
    // Taken before the edit, because it must equal the version that the edit archives.
    const kdbxmill::Entry before = vault.database().entries.at(entry).clone_version();
    // Without a gap the old and new stamps could be equal, and the check of the new one would
    // prove nothing.
    disk.clock.advance(std::chrono::hours(5));
    ASSERT_TRUE(edit(EntryEdit{}));

    const kdbxmill::Entry after = saved();
    ASSERT_EQ(versions(after), 1u);
    EXPECT_EQ(after.history->front(), before);
    EXPECT_EQ(after.times.last_modification, now());
    EXPECT_NE(before.times.last_modification, now());
    EXPECT_EQ(after.fields, before.fields);
    EXPECT_EQ(after.tags, before.tags);
}

struct OtpCase {
    const char* name;
    const char* otp;
    std::optional<std::string> title;  // of the edit
    std::optional<std::string> field;  // the "otp" field after the edit; none: removed
    std::optional<std::string> error;
};

TEST_F(EntryEditTest, OneTimeCodeTexts)
{
    // Each case starts with this address in the field. A refused code must leave it there, which
    // is why the refused cases expect it back.
    constexpr const char* earlier = "otpauth://totp/old?secret=AAAAAAAAAAAAAAAA";
    // Fifteen characters are one too few, and 0, 1, 8 and 9 are not in the base32 alphabet. An
    // address is recognised by its lower-case prefix and kept without a check of its secret, so
    // "ABC" passes. The cases share one entry and its title is not reset, so the case that needs
    // "First" must come before the one that empties the title.
    const std::vector<OtpCase> cases = {
        {"empty text removes the field", "", std::nullopt, std::nullopt, std::nullopt},
        {"white space only", " \t\u3000 ", std::nullopt, earlier, std::string(base32_error)},
        {"label from the entry's title", "JBFHX9CSUMMI2IFV", std::nullopt,
         "otpauth://totp/First?secret=JBFHX9CSUMMI2IFV&issuer=First&digits=6&period=30", std::nullopt},
        {"an empty title of the edit is the label", "JBFHX9CSUMMI2IFV", "",
         "otpauth://totp/?secret=JBFHX9CSUMMI2IFV&issuer=&digits=6&period=30", std::nullopt},
        {"an address is kept, trimmed", " otpauth://totp/x?secret=ABC \n", std::nullopt, "otpauth://totp/x?secret=ABC",
         std::nullopt},
        {"fifteen characters", "JBSWY3DPEHPK3PX", std::nullopt, earlier, std::string(base32_error)},
        {"a zero", "JBSWY3DPEHPK3PX0", std::nullopt, earlier, std::string(base32_error)},
        {"a one", "JBSWY3DPEHPK3PX1", std::nullopt, earlier, std::string(base32_error)},
        {"an eight", "JBSWY3DPEHPK3PX8", std::nullopt, earlier, std::string(base32_error)},
        {"a nine", "JBSWY3DPEHPK3PX9", std::nullopt, earlier, std::string(base32_error)},
        {"an inner =", "JBSWY3DP=EHPK3PXP", std::nullopt, earlier, std::string(base32_error)},
        {"an inner tab", "JBSWY3DP\tEHPK3PXP", std::nullopt, earlier, std::string(base32_error)},
        {"the prefix in capitals", "OTPAUTH://totp/x?secret=JBFHX9CSUMMI2IFV", std::nullopt, earlier,
         std::string(base32_error)},
    };
    for (const OtpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the address back and removes UserName, so that neither carries over from the case
        // before.
        EntryEdit before;
        before.otp = SecretText(earlier);
        before.remove_fields = {"UserName"};
        ASSERT_TRUE(edit(before));
        // Counted after the preparing edit, which archives a version of its own.
        const std::size_t earlier_versions = versions(saved());

        EntryEdit change;
        change.otp = SecretText(c.otp);
        change.title = c.title;
        // A second part in the same edit, which shows whether a refused code also holds back the
        // rest.
        change.username = "changed alongside";
        const auto result = edit(change);
        ASSERT_EQ(result.has_value(), !c.error);
        if (c.error) {
            EXPECT_EQ(result.error().message(), *c.error);
        }

        const kdbxmill::Entry after = saved();
        EXPECT_EQ(stored(after, "otp"), c.field ? std::optional(Stored{*c.field, true}) : std::nullopt);
        // A refused code refuses the whole edit; the file keeps the entry as it was.
        EXPECT_EQ(stored(after, "UserName").has_value(), !c.error);
        // A successful edit archives exactly one version and a refused one none.
        EXPECT_EQ(versions(after), earlier_versions + (c.error ? 0 : 1));
    }
}

TEST_F(EntryEditTest, ExtraUrlsAreRenumberedFromOneOverTheNonEmptyTexts)
{
    // Three kinds of name that must all go: the bare name, one with a number out of sequence and
    // one that merely begins with the same letters. The rule is the prefix, not a well-formed
    // number.
    EntryEdit old_fields;
    old_fields.fields = custom({{"KP2A_URL", "bare", false}, {"KP2A_URL_7", "seventh", false},
                         {"KP2A_URLish", "prefixed", false}});
    ASSERT_TRUE(edit(old_fields));

    EntryEdit urls;
    // The empty text is skipped before the numbers are given out, so "a" gets 1 and "b" gets 2,
    // not 3.
    urls.extra_urls = std::vector<std::string>{"a", "", "b"};
    ASSERT_TRUE(edit(urls));
    kdbxmill::Entry after = saved();
    EXPECT_EQ(field_names(after),
              (std::vector<std::string>{"KP2A_URL_1", "KP2A_URL_2", "Password", "Title"}));
    EXPECT_EQ(stored(after, "KP2A_URL_1"), (Stored{"a", false}));
    EXPECT_EQ(stored(after, "KP2A_URL_2"), (Stored{"b", false}));

    EntryEdit none;
    // A list that is present but empty removes the extra addresses and adds none.
    none.extra_urls = std::vector<std::string>{};
    ASSERT_TRUE(edit(none));
    EXPECT_EQ(field_names(saved()), (std::vector<std::string>{"Password", "Title"}));
}

TEST_F(EntryEditTest, StandardFieldsTagsIconAndExpiry)
{
    EntryEdit change;
    change.title = "";
    change.username = "alice";
    change.password = SecretText("hunter2");
    change.url = "https://example.org";
    change.notes = "line one\nline two";
    // An empty text, a duplicate and outer spaces, to show that the edit itself neither cleans nor
    // merges tags.
    change.tags = std::vector<std::string>{"b", "", "b", " a "};
    change.icon = 12;
    change.expiry = Expiry::at_time("2030-02-28T23:59:59Z");
    ASSERT_TRUE(edit(change));
    kdbxmill::Entry after = saved();
    EXPECT_EQ(stored(after, "Title"), (Stored{"", false}));
    EXPECT_EQ(stored(after, "UserName"), (Stored{"alice", false}));
    EXPECT_EQ(stored(after, "Password"), (Stored{"hunter2", true}));
    EXPECT_EQ(stored(after, "URL"), (Stored{"https://example.org", false}));
    EXPECT_EQ(stored(after, "Notes"), (Stored{"line one\nline two", false}));
    // The file's tag list is one text, read back trimmed; the model holds the texts as given.
    EXPECT_EQ(vault.database().entries.at(entry).tags, (std::vector<std::string>{"b", "", "b", " a "}));
    EXPECT_EQ(after.tags, (std::vector<std::string>{"b", "", "b", "a"}));
    EXPECT_EQ(after.icon, kdbxmill::IconId::built_in(12));
    EXPECT_EQ(after.times.expires, true);
    // Built from its parts and not from the same text, so it checks independently how the edit
    // read the time.
    const auto expiry = kdbxmill::Timestamp::from_civil({.year = 2030, .month = 2, .day = 28, .hour = 23, .minute = 59, .second = 59});
    EXPECT_EQ(after.times.expiry, expiry);

    // Absent parts stay; present empty tags clear them; "never" keeps the instant.
    EntryEdit second;
    second.tags = std::vector<std::string>{};
    second.expiry = Expiry::never();
    ASSERT_TRUE(edit(second));
    after = saved();
    EXPECT_TRUE(after.tags.empty());
    EXPECT_EQ(after.times.expires, false);
    EXPECT_EQ(after.times.expiry, expiry);
    EXPECT_EQ(stored(after, "UserName"), (Stored{"alice", false}));
    EXPECT_EQ(after.icon, kdbxmill::IconId::built_in(12));
}

TEST_F(EntryEditTest, ATimeOfAnotherFormIsRefusedQuotedAndTheWholeEditUndone)
{
    // The first group breaks the form one way at a time: month 13, 29 February in 2030, which is
    // no leap year, a missing T or Z, hour 24, second 60 and a leading plus. The rest check the
    // quoting: quotes, backslashes and line ends are escaped, other control characters are written
    // as hex code points, and the invalid byte FF becomes U+FFFD, whose UTF-8 form is EF BF BD.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2030-13-01T00:00:00Z", "\"2030-13-01T00:00:00Z\""},
        {"2030-02-29T00:00:00Z", "\"2030-02-29T00:00:00Z\""},
        {"2030-01-01 00:00:00", "\"2030-01-01 00:00:00\""},
        {"2030-01-01T00:00:00", "\"2030-01-01T00:00:00\""},
        {"2030-01-01T24:00:00Z", "\"2030-01-01T24:00:00Z\""},
        {"2030-01-01T00:00:60Z", "\"2030-01-01T00:00:60Z\""},
        {"+2030-01-01T00:00:00Z", "\"+2030-01-01T00:00:00Z\""},
        {"", "\"\""},
        {"say \"now\" \\ \n\r\t", "\"say \\\"now\\\" \\\\ \\n\\r\\t\""},
        {std::string("nul\0", 4), "\"nul\\0\""},
        {"\x01\x1b\x7f\xc2\x85", "\"\\u{01}\\u{1b}\\u{7f}\\u{85}\""},
        {"é \xff", "\"é \xEF\xBF\xBD\""},
    };
    const std::string file = testing::read_text(disk.database());
    for (const auto& [text, quoted] : cases) {
        SCOPED_TRACE(text);
        EntryEdit change;
        // The user name is applied before the time is looked at and the custom field after it, so
        // the edit is half done when it is refused.
        change.username = "never saved";
        change.expiry = Expiry::at_time(text);
        change.fields = custom({{"Custom", "never saved", false}});
        const auto refused = edit(change);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), quoted + " is not a YYYY-MM-DDTHH:MM:SSZ time");
        EXPECT_EQ(testing::read_text(disk.database()), file);
        // The user name had already been set in memory, so its absence shows that with_change put
        // the database back.
        EXPECT_FALSE(stored(vault.database().entries.at(entry), "UserName"));
    }
}

TEST_F(EntryEditTest, ExpiryStopsBeforeTheRemovalsAndCustomFields)
{
    // Straight on the model: the protocol's copy would hide where the edit stopped.
    EntryEdit change;
    // The user name and tags come before the expiry and must stay applied. The removal and the
    // custom field come after it and must not happen.
    change.username = "applied";
    change.tags = std::vector<std::string>{"applied"};
    change.expiry = Expiry::at_time("tomorrow");
    change.remove_fields = {"Title"};
    change.fields = custom({{"Custom", "not applied", false}});
    // apply_entry_edit does not undo its own work on failure. A caller that needs all or nothing
    // has to work through with_change, as the other tests do.
    ASSERT_FALSE(apply_entry_edit(kdbxmill::EntryMut(testing::database_of(vault), entry), change));
    const kdbxmill::Entry& now = vault.database().entries.at(entry);
    EXPECT_EQ(stored(now, "UserName"), (Stored{"applied", false}));
    EXPECT_EQ(now.tags, std::vector<std::string>{"applied"});
    EXPECT_TRUE(stored(now, "Title"));
    EXPECT_FALSE(stored(now, "Custom"));
}

TEST_F(EntryEditTest, RemovalsRunBeforeCustomFieldsAndAnyNameIsTaken)
{
    EntryEdit change;
    change.url = "https://set.example";
    // URL is set by this same edit and still ends up missing, because removals run after the
    // standard fields. "Absent" names no field and is passed over without an error.
    change.remove_fields = {"URL", "Password", "Absent", "Token"};
    // Token survives its own removal because custom fields are written afterwards. Of two items
    // with one name the later wins, in its text and its protection, and a standard name such as
    // Title is accepted too.
    change.fields = custom({{"Token", "first", false},
                     {"Token", "second", true},
                     {"Title", "Overwritten", false},
                     {"Plain", "visible", false}});
    ASSERT_TRUE(edit(change));
    const kdbxmill::Entry after = saved();
    EXPECT_EQ(field_names(after), (std::vector<std::string>{"Plain", "Title", "Token"}));
    EXPECT_EQ(stored(after, "Token"), (Stored{"second", true}));
    EXPECT_EQ(stored(after, "Title"), (Stored{"Overwritten", false}));
    EXPECT_EQ(stored(after, "Plain"), (Stored{"visible", false}));
}

// Every secret block given back, and whether it was all zeros then.
struct Release {
    const std::uint8_t* block;
    bool wiped;
};
std::vector<Release> releases;
// Atomic because secret blocks may also be released on another thread, which reads this flag
// through the observer.
std::atomic<bool> observing{false};
// Set as a plain function pointer, so it has to keep its findings in globals. The bytes are
// examined during the call, because the block must not be read once it has been given back.
void observe(const std::uint8_t* block, std::size_t capacity)
{
    if (observing)
        releases.push_back({block, std::all_of(block, block + capacity, [](std::uint8_t b) { return b == 0; })});
}

TEST_F(EntryEditTest, ReplacedProtectedValuesAreWiped)
{
    // Works on a copy, so the edits and the releases they cause do not involve the vault's own
    // database.
    Database db = vault.database().clone_deep();
    // Lets the vault's releaser finish first, so that its blocks do not mix with those recorded
    // below.
    vault::OpenVaultProbe::releaser(vault).wait();
    EntryEdit first;
    first.password = SecretText("first password");
    first.fields = custom({{"PIN", "1234", true}});
    ASSERT_TRUE(edit_entry(db, entry, first, disk.clock));
    const kdbxmill::Entry& current = db.entries.at(entry);
    // These addresses are taken while the values are alive. After the second edit they are only
    // compared with the recorded ones and never read through.
    const auto* password_block = reinterpret_cast<const std::uint8_t*>(current.get("Password")->data());
    const auto* pin_block = reinterpret_cast<const std::uint8_t*>(current.get("PIN")->data());

    EntryEdit second;
    second.password = SecretText("second password");
    second.remove_fields = {"PIN"};
    // The list is emptied and the observer set before recording starts, and recording covers the
    // single call below. The observer is removed before the first assertion, so a failure there
    // cannot leave it in place for later tests.
    releases.clear();
    kdbxmill::secret_testing::set_release_observer(observe);
    observing = true;
    // Applied without edit_entry, which would archive the old version. The history would then keep
    // the first password and the PIN, and their blocks would not be released.
    const auto applied = apply_entry_edit(kdbxmill::EntryMut(db, entry), second);
    observing = false;
    kdbxmill::secret_testing::set_release_observer(nullptr);
    ASSERT_TRUE(applied);
    // One value was replaced and the other removed. Both blocks must have been given back, and be
    // all zeros by then.
    for (const auto* block : {password_block, pin_block}) {
        const auto found = std::ranges::find(releases, block, &Release::block);
        ASSERT_NE(found, releases.end());
        EXPECT_TRUE(found->wiped);
    }
    EXPECT_EQ(db.entries.at(entry).get("Password"), "second password");
}

}  // namespace
}  // namespace tarnwick::vault
