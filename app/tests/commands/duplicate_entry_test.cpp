/*
 * Runs duplicate_entry on an entry that has something set in nearly every part, and checks in the
 * saved file what the copy takes over, what it drops and what it gets anew. The fixture prepares
 * the database and records the ids of its entries while doing so, then opens it. Each test sends
 * the command through the app, turns the answer into an entry id and compares copy and source in a
 * freshly read database. Entries in the recycle bin and unknown ids must be refused without a
 * write.
 */
#include "commands/move_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/group_entries.hpp"
#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"

namespace tarnwick::app {
namespace {

using testing::last_entry;

using nlohmann::ordered_json;
using testing::OpenVaultApp;
using namespace kdbxmill;

// small_database's entry in "Work" with a protected title, a passkey, a custom icon, an
// attachment, an expiry, settings of every kind and one history version; then a second entry
// without a title, and a recycle bin holding a group with one entry.
struct Copying {
    // database() stores ids in this object before app is constructed. That works because app is
    // the last member: declared earlier, it would be built while the id members were still
    // uninitialised, and their own initialisation would come after the ids were stored.
    Copying() : app(database(*this)) {}

    static Database database(Copying& c)
    {
        Database db = tarnwick::testing::small_database("First");
        c.work = tarnwick::testing::work_group(db);
        c.source = tarnwick::testing::first_entry(db);
        c.icon = CustomIconId::new_v4();
        db.custom_icons.emplace(c.icon, CustomIcon{.id = c.icon, .data = {0x89, 'P', 'N', 'G'}});
        // The history version is pushed before the fields below change, so it holds the entry as
        // small_database made it. The source has to end up with exactly this one version, the copy
        // with none.
        const EntryMut entry = *db.entry_mut(c.source);
        (void)entry.push_history();
        entry->fields.insert_or_assign("Title", Value::make_protected(SecretText("Bank")));
        entry->fields.insert_or_assign("KPEX_PASSKEY_RELYING_PARTY", Value::make_unprotected("example.com"));
        entry->fields.insert_or_assign("KPEX_PASSKEY_PRIVATE_KEY_PEM", Value::make_protected(SecretText("pem")));
        entry->fields.insert_or_assign("KPXC_PASSKEY_USERNAME", Value::make_unprotected("ann"));
        // One letter short of the KPEX_PASSKEY prefix, so it must survive the copying that drops
        // the passkey fields. It catches a prefix test that is too wide.
        entry->fields.insert_or_assign("KPEX_PASSKE", Value::make_unprotected("not a passkey field"));
        entry->fields.insert_or_assign("pin", Value::make_protected(SecretText("1234")));
        entry->tags = {"money", "bank"};
        entry->auto_type = AutoType{true, true, "{PASSWORD}", {{"Bank - *", "{USERNAME}"}}};
        entry->foreground_color = Color{1, 2, 3};
        entry->background_color = Color{4, 5, 6};
        entry->override_url = "cmd://open";
        entry->quality_check = false;
        entry->times.expires = true;
        entry->times.expiry = Timestamp::from_unix(1900000000);
        entry->custom_data = CustomData{{"k", CustomDataItem{CustomDataValue::from_text("v"), std::nullopt}}};
        EXPECT_TRUE(entry.set_custom_icon(c.icon));
        entry.add_attachment("a.txt", AttachmentData::make_plain({'a', 'b'}));
        // This entry has no Title field at all, which is a different case from an empty title.
        const EntryMut untitled = db.group_mut(c.work)->add_entry();
        untitled->fields.insert_or_assign("UserName", Value::make_unprotected("bob"));
        c.untitled = untitled.id();
        const GroupMut bin = db.root_group_mut().add_group();
        bin->name = "Recycle Bin";
        db.meta.recycle_bin_enabled = true;
        db.meta.recycle_bin_uuid = bin.id();
        // The entry sits in a group inside the bin, not directly in it, so a check of the
        // immediate parent alone would not see that it is recycled.
        c.recycled = bin.add_group().add_entry().id();
        return db;
    }
    Database reopened() const { return *tarnwick::testing::read_database(app.database()); }
    testing::CallResult duplicate(EntryId id) { return app.call("duplicate_entry", ordered_json{{"id", id.to_string()}}.dump()); }
    // The copy's id from a successful answer.
    EntryId copied(EntryId id)
    {
        const auto answer = duplicate(id);
        // ASSERT_TRUE works only in functions returning void, so a failure is recorded here and
        // the function carries on to the parsing below.
        EXPECT_TRUE(answer.ok) << answer.error;
        const std::string text = ordered_json::parse(answer.json).get<std::string>();
        // A hyphenated uuid is 32 hex digits and 4 hyphens, without braces or a prefix.
        EXPECT_EQ(text.size(), 36u);
        return EntryId{*Uuid::parse(text)};
    }

    GroupId work;
    EntryId source, untitled, recycled;
    CustomIconId icon;
    OpenVaultApp app;
};

TEST(DuplicateEntry, TheCopyTakesTheCurrentVersionWithoutPasskeyHistoryOrTimes)
{
    Copying c;
    const EntryId copy = c.copied(c.source);
    const Database db = c.reopened();
    const EntryRef made = *db.entry(copy);
    const EntryRef source = *db.entry(c.source);
    EXPECT_EQ(made.parent().id(), c.work);
    // The copy goes to the end of the group, here after the untitled entry, and not next to its
    // source.
    EXPECT_EQ(last_entry(db, c.work), copy);
    EXPECT_EQ(made->get("Title"), "Bank - Copy");
    // The source's title is protected, but the copy's new title is written unprotected. Other
    // fields keep their protection, as pin and Password show.
    EXPECT_FALSE(made->fields.at("Title").is_protected());
    EXPECT_TRUE(made->fields.at("pin").is_protected());
    EXPECT_TRUE(made->fields.at("Password").is_protected());
    EXPECT_EQ(made->get("Password"), source->get("Password"));
    EXPECT_EQ(made->get("KPEX_PASSKE"), "not a passkey field");
    for (const std::string_view gone : {"KPEX_PASSKEY_RELYING_PARTY", "KPEX_PASSKEY_PRIVATE_KEY_PEM", "KPXC_PASSKEY_USERNAME"})
        EXPECT_FALSE(made->fields.contains(gone)) << gone;
    // Only the three passkey fields are missing. The count also shows that the copy gains no field
    // of its own.
    EXPECT_EQ(made->fields.size(), source->fields.size() - 3);
    EXPECT_EQ(made->tags, source->tags);
    EXPECT_EQ(made->auto_type, source->auto_type);
    EXPECT_EQ(made->foreground_color, source->foreground_color);
    EXPECT_EQ(made->background_color, source->background_color);
    EXPECT_EQ(made->override_url, source->override_url);
    EXPECT_EQ(made->quality_check, false);
    EXPECT_EQ(made->custom_data, source->custom_data);
    EXPECT_EQ(made->times.expires, true);
    // Expiry is taken over from the source, unlike creation and last_modification, which are set
    // to the time of the copying.
    EXPECT_EQ(made->times.expiry, source->times.expiry);
    EXPECT_EQ(made->icon, IconId::custom(c.icon));
    // A missing history and an empty one both count as none.
    EXPECT_TRUE(!made->history || made->history->empty());
    EXPECT_FALSE(made->previous_parent_group.has_value());
    // The expected stamp comes from the app's own clock, in whole seconds.
    const Timestamp now = *Timestamp::from_unix(c.app.clock.now().unix_seconds());
    EXPECT_EQ(made->times.creation, now);
    EXPECT_EQ(made->times.last_modification, now);
    EXPECT_EQ(source->history->size(), 1u) << "the source is left as it was";
}

TEST(DuplicateEntry, CopiesAreTitledOnAndShareNoAttachment)
{
    Copying c;
    const EntryId copy = c.copied(c.source);
    // Copying a copy adds the suffix once more: "Bank" becomes "Bank - Copy", then "Bank - Copy -
    // Copy". A missing title counts as empty text and gives " - Copy".
    const EntryId second = c.copied(copy);
    const EntryId untitled = c.copied(c.untitled);
    const Database titled = c.reopened();
    EXPECT_EQ(titled.entry(second).value()->get("Title"), "Bank - Copy - Copy");
    EXPECT_EQ(titled.entry(untitled).value()->get("Title"), " - Copy");

    const Database db = c.reopened();
    const EntryRef made = *db.entry(copy);
    const EntryRef source = *db.entry(c.source);
    const auto copy_attachment = made.attachment("a.txt");
    const auto source_attachment = source.attachment("a.txt");
    ASSERT_TRUE(copy_attachment && source_attachment);
    // The bytes are equal, but each entry has an attachment record of its own, so removing one
    // cannot take the other's data away.
    EXPECT_NE(copy_attachment->id(), source_attachment->id());
    EXPECT_EQ((*copy_attachment)->data, (*source_attachment)->data);
    // Removing the copy's attachment leaves the source's bytes.
    Database changed = c.reopened();
    // The removal happens only in this database in memory and is not saved.
    changed.entry_mut(copy)->remove_attachment("a.txt");
    const auto kept = changed.entry(c.source)->attachment("a.txt");
    ASSERT_TRUE(kept.has_value());
    const std::vector<std::uint8_t> bytes((*kept)->data.bytes().begin(), (*kept)->data.bytes().end());
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'a', 'b'}));
}

TEST(DuplicateEntry, ARecycledOrUnknownEntryIsNotFoundAndNothingIsAdded)
{
    Copying c;
    const std::string before = c.app.file_bytes();
    // The three ids are an entry below the bin, a uuid that no entry has and a text that is no
    // uuid. The caller gets the same answer for each and cannot tell them apart.
    for (const std::string& id : {c.recycled.to_string(), EntryId::new_v4().to_string(), std::string("x")}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(c.app.call("duplicate_entry", ordered_json{{"id", id}}.dump()).error, "not found");
    }
    EXPECT_EQ(c.app.file_bytes(), before);
}

}  // namespace
}  // namespace tarnwick::app
