/*
 * Builds in-memory databases for tests: a small one with a wide mix of model features, and larger
 * ones whose number of entries the caller picks. Edits go through the group and entry handles or
 * straight into the fields behind them, and an icon assigned straight into a group's field is
 * registered with the icon pool by hand. The noise attachments come from fixed seeds, so their
 * bytes repeat from run to run. Ids are drawn anew on each call, so tests have to take them from
 * the database or from SampleIds.
 */
#include "support/sample_database.hpp"

#include <gtest/gtest.h>

namespace kdbxmill::testing {

namespace {

// The conversion is dereferenced without a check, so the seconds must lie in the range Timestamp
// accepts; the calls here pass constants.
Timestamp at(std::int64_t unix_seconds)
{
    return *Timestamp::from_unix(unix_seconds);
}

// Takes the id of a group that is already in the tree and refers to it twice, as recycle bin and
// as last selected group. The times set here lie 100 seconds apart, so a reader that mixed up two
// of these fields would give a visibly different value.
void fill_meta(Meta& meta, GroupId recycle_bin)
{
    meta.generator = "Tarnwick";
    meta.database_name = "Sample & <co>";
    meta.database_name_changed = at(1700000000);
    // XML parsers turn a literal carriage return and line feed into a single line feed, so this
    // text survives a round trip only if the writer stores the carriage return as a character
    // reference.
    meta.database_description = "line one\r\nline two";
    meta.default_username = "alice";
    meta.maintenance_history_days = 365;
    meta.color = Color{0xA0, 0xB1, 0xC2};
    meta.master_key_changed = at(1700000100);
    meta.master_key_change_rec = -1;
    meta.master_key_change_force = 90;
    meta.memory_protection = MemoryProtection{false, true, true, false, true};
    meta.recycle_bin_enabled = true;
    meta.recycle_bin_uuid = recycle_bin;
    meta.recycle_bin_changed = at(1700000200);
    meta.last_selected_group = recycle_bin;
    meta.history_max_items = 10;
    // This is 6 * 1024 * 1024.
    meta.history_max_size = 6291456;
    meta.settings_changed = at(1700000300);
    meta.custom_data.emplace("KPXC_DECRYPTION_TIME_PREFERENCE", CustomDataItem{CustomDataValue::from_text("1000"), at(1700000400)});
    // The first item has a modification time and this one has none, so both forms of the optional
    // time occur.
    meta.custom_data.emplace("plain", CustomDataItem{CustomDataValue::from_text("x"), std::nullopt});
}

// Builds three versions of one entry, with a push_history between them that archives the state
// reached so far. Afterwards history(0) holds "second password" and both attachments, history(1)
// holds "first password" and only statement.pdf, and the current version holds the rest. Moving an
// edit across a push changes which versions carry it.
void fill_login(const EntryMut& login)
{
    login->fields.insert_or_assign("Title", Value::make_unprotected("Bank"));
    login->fields.insert_or_assign("UserName", Value::make_unprotected("alice"));
    login->fields.insert_or_assign("Password", Value::make_protected(SecretText("first password")));
    login.add_attachment("statement.pdf", AttachmentData::make_plain({'%', 'P', 'D', 'F'}));
    login.push_history()->fields.insert_or_assign("Password", Value::make_protected(SecretText("second password")));
    // The explicit length of 3 is needed because the data begins with a zero byte: a string_view
    // made from the pointer alone would stop there and be empty.
    login.add_attachment("key.bin", AttachmentData::make_protected(SecretBytes(std::string_view("\x00\x01\xFF", 3))));
    const EntryEditGuard edit = login.push_history();
    // The escapes are multi-byte UTF-8 sequences, so the protected value has more bytes than
    // characters.
    edit->fields.insert_or_assign("Password", Value::make_protected(SecretText("p\xC3\xA4ssw\xC3\xB6rd \xE2\x9C\x93")));
    edit->fields.insert_or_assign("otp", Value::make_protected(SecretText("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV")));
    // A protected and an unprotected value of length zero, since the two kinds are stored
    // differently and each has to keep its field when there is no content.
    edit->fields.insert_or_assign("Empty protected", Value::make_protected(SecretText()));
    edit->fields.insert_or_assign("Empty", Value::make_unprotected(""));
    edit->tags = {"bank", "money matters"};
    edit->foreground_color = Color{255, 0, 16};
    edit->background_color = Color{10, 11, 12};
    edit->override_url = "cmd://firefox";
    edit->quality_check = false;
    edit->times.expiry = at(1900000000);
    edit->times.expires = true;
    edit->times.usage_count = 7;
    edit->custom_data.emplace("KP2A_URL", CustomDataItem{CustomDataValue::from_text("https://b.example"), at(1700000500)});
    // A fresh id that belongs to none of the groups in this database, so code that reads it must
    // not count on finding the group.
    edit->previous_parent_group = GroupId::new_v4();
}

}  // namespace

// In the notation of tree_outline the result is "Root[At the root]{Work[Bank]{Nested[Note]}Recycle
// Bin}". The groups come first because the entries are added through their handles and the
// metadata needs the id of the bin.
Database sample_database(SampleIds* ids)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    const GroupMut root = db.root_group_mut();
    root->name = "Root";
    const GroupMut work = root.add_group();
    work->name = "Work";
    work->notes = "notes of the group";
    work->tags = {"a", "b c"};
    work->enable_auto_type = false;
    work->enable_searching = true;
    work->default_auto_type_sequence = "{USERNAME}{TAB}{PASSWORD}{ENTER}";
    work->custom_data.emplace("group key", CustomDataItem{CustomDataValue::from_text("group value"), std::nullopt});
    const GroupMut nested = work.add_group();
    nested->name = "Nested";
    nested->is_expanded = false;
    nested.set_icon(48);
    const GroupMut bin = root.add_group();
    bin->name = "Recycle Bin";

    const CustomIconId icon = CustomIconId::new_v4();
    db.custom_icons.emplace(icon, CustomIcon{.id = icon, .data = {0x89, 'P', 'N', 'G'}, .name = "png",
                                             .last_modification = at(1700000600)});
    // This icon has no users, no name and no modification time, the counterpart to the one above.
    const CustomIconId unused_icon = CustomIconId::new_v4();
    db.custom_icons.emplace(unused_icon, CustomIcon{.id = unused_icon, .data = {1, 2, 3}});

    const EntryMut login = work.add_entry();
    fill_login(login);
    // A failure here is reported against the test that is running, and the building goes on.
    EXPECT_TRUE(login.set_custom_icon(icon));
    // Assigning the field does not tell the pool who uses the icon, so the next line adds the
    // group to the icon's users. The two lines belong together: without the second, the pool and
    // the group would disagree.
    work->icon = IconId::custom(icon);
    db.custom_icons.at(icon).group_users.insert(work.id());

    const EntryMut note = nested.add_entry();
    note->fields.insert_or_assign("Title", Value::make_unprotected("Note"));
    // The leading and trailing spaces, the line feed and the tab would be lost or altered by a
    // reader that trims or collapses white space.
    note->fields.insert_or_assign("Notes", Value::make_unprotected("  indented\n\ttext with \"quotes\" & 'marks' "));
    note->auto_type = AutoType{true, true, "{PASSWORD}", {{"Firefox - *", "{USERNAME}"}, {"Terminal", ""}}};
    note->icon = IconId::built_in(0);

    const EntryMut root_entry = root.add_entry();
    root_entry->fields.insert_or_assign("Title", Value::make_unprotected("At the root"));

    fill_meta(db.meta, bin.id());
    // One deletion with a known time and one without.
    db.deleted_objects.emplace(Uuid::new_v4(), at(1700000700));
    db.deleted_objects.emplace(Uuid::new_v4(), std::nullopt);
    if (ids != nullptr)
        *ids = SampleIds{work.id(), nested.id(), login.id(), note.id(), root_entry.id(), icon};
    return db;
}

namespace {

// A 64-bit xorshift generator that gives one byte per step, bits 24 to 31 of the state. The
// starting state must not be zero, because shifts and exclusive ors of zero stay zero and the
// noise would be all zero bytes.
std::vector<std::uint8_t> noise_of(std::size_t size, std::uint64_t state)
{
    std::vector<std::uint8_t> noise(size);
    for (auto& byte : noise) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return noise;
}

}  // namespace

// Computes the same bytes afresh on each call, so a test can call it again to get the expected
// content of "noise.bin".
std::vector<std::uint8_t> large_noise()
{
    return noise_of(large_noise_size, 0x9E3779B97F4A7C15ull);
}

// Starts from another seed than large_noise, so that the scan does not begin with the same bytes
// as "noise.bin".
std::vector<std::uint8_t> scan_bytes()
{
    return noise_of(scan_size, 0x2545F4914F6CDD1Dull);
}

// The extra entry has a title and the attachment only, with no password and no history. It raises
// the entry count to `entries` + 1.
Database megabytes_database(int entries, const DatabaseConfig& config)
{
    Database db = large_database(entries, config);
    const EntryMut scans = db.root_group_mut().add_entry();
    scans->fields.insert_or_assign("Title", Value::make_unprotected(std::string("Scans")));
    scans.add_attachment("scan.pdf", AttachmentData::make_protected(SecretBytes(scan_bytes())));
    return db;
}

// Entry n goes into group n % 5, so 7 entries put two each into "Group 0" and "Group 1" and one
// into each of the others. With no entries the five groups stay empty and there are no
// attachments.
Database large_database(int entries, const DatabaseConfig& config)
{
    Database db(config, GroupId::new_v4(), kdbxmill::system_clock());
    std::vector<GroupId> groups;
    for (int g = 0; g < 5; ++g) {
        const GroupMut group = db.root_group_mut().add_group();
        group->name = "Group " + std::to_string(g);
        groups.push_back(group.id());
    }
    for (int n = 0; n < entries; ++n) {
        const EntryMut entry = GroupMut(db, groups[static_cast<std::size_t>(n % 5)]).add_entry();
        // Counts down so that the oldest text is written first and archived before the next one
        // replaces it. For n = 3 the current password ends as "secret 3", history(0) has "secret
        // 3.1" and history(1) has "secret 3.2".
        for (int version = 2; version >= 0; --version) {
            const EntryMut current = version == 2 ? entry : entry.push_history().as_mut();
            const std::string tag = std::to_string(n) + (version == 0 ? "" : "." + std::to_string(version));
            current->fields.insert_or_assign("Title", Value::make_unprotected("Entry " + std::to_string(n)));
            current->fields.insert_or_assign("UserName", Value::make_unprotected("user" + std::to_string(n)));
            current->fields.insert_or_assign("Password", Value::make_protected(SecretText("secret " + tag)));
            current->fields.insert_or_assign("Notes", Value::make_unprotected("Notes of " + tag + "\nsecond line"));
        }
        // Runs after the versions are made, so only the current version of "Entry 0" refers to the
        // two attachments.
        if (n == 0) {
            entry.add_attachment("noise.bin", AttachmentData::make_protected(SecretBytes(large_noise())));
            std::string text;
            // Stops after the first line that brings the text to 307200 bytes or more, so the size
            // ends slightly above that and is no round number.
            for (int i = 0; text.size() < 300 * 1024; ++i)
                text += "line " + std::to_string(i) + " of the text attachment\n";
            entry.add_attachment("text.txt", AttachmentData::make_plain(std::vector<std::uint8_t>(text.begin(), text.end())));
        }
    }
    return db;
}

// Settings other than the cipher and the KDF keep the defaults of DatabaseConfig.
DatabaseConfig config_with(OuterCipherConfig cipher, KdfConfig kdf)
{
    DatabaseConfig config;
    config.outer_cipher = cipher;
    config.kdf = std::move(kdf);
    return config;
}

}  // namespace kdbxmill::testing
