/*
 * Builds, saves and reads back the small databases that vault tests work on. small_database makes
 * a fixed shape, one group under the root with one entry in it, and the lookup helpers rely on
 * that shape: the title functions go through first_entry, which goes through work_group. Saving
 * throws on failure, while reading returns nothing, so a test can check that a password no longer
 * opens a file.
 */
#include "support/vault_files.hpp"

#include <stdexcept>

#include "support/temp_dir.hpp"
#include "support/test_constants.hpp"
#include "system/file_ops.hpp"

namespace tarnwick::testing {

using namespace kdbxmill;

DatabaseKey password_key(std::string_view password)
{
    DatabaseKey key;
    key.password = SecretText(password);
    return key;
}

Database small_database(std::string_view title, const Clock& clock)
{
    DatabaseConfig config;
    // The light key derivation is part of the configuration, so it applies to each save of this
    // database, not only to the first.
    config.kdf = kdbxmill::testing::light_aes_kdf;
    Database db(config, GroupId::new_v4(), clock);
    db.root_group_mut()->name = "Root";
    // The group and entry handles edit the database in place, so db is complete when it is
    // returned.
    const GroupMut work = db.root_group_mut().add_group();
    work->name = "Work";
    const EntryMut entry = work.add_entry();
    entry->fields.insert_or_assign("Title", Value::make_unprotected(std::string(title)));
    entry->fields.insert_or_assign("Password", Value::make_protected(SecretText("s3cret")));
    return db;
}

void write_database(const std::filesystem::path& path, const Database& db, std::string_view password)
{
    write_database(path, db, password_key(password));
}

void write_database(const std::filesystem::path& path, const Database& db, DatabaseKey key)
{
    // The database is serialized in memory first, so a failed save throws before the file at the
    // path is touched.
    std::vector<std::uint8_t> bytes;
    if (!db.save(bytes, std::move(key)))
        throw std::runtime_error("the test database does not save");
    write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<Database> read_database(const std::filesystem::path& path, std::string_view password)
{
    // An unreadable file, a wrong password and damaged contents all end in the same empty result.
    auto bytes = system::read_file(path);
    if (!bytes)
        return std::nullopt;
    auto db = Database::parse(*bytes, password_key(password), kdbxmill::system_clock());
    if (!db)
        return std::nullopt;
    return std::move(*db);
}

GroupId work_group(const Database& db)
{
    // Only direct children of the root are searched, and the first one with the name wins.
    for (const GroupId child : db.root_group()->groups) {
        if (GroupRef(db, child)->name == "Work")
            return child;
    }
    throw std::runtime_error("the test database has no group Work");
}

EntryId first_entry(const Database& db)
{
    const GroupRef work(db, work_group(db));
    // The check must come before begin() is dereferenced, since a test may have deleted the entry.
    if (work->entries.size() == 0)
        throw std::runtime_error("the test database has no entry in Work");
    return *work->entries.begin();
}

std::string first_title(const Database& db)
{
    // The id was just taken from this database, so the lookup finds its entry; an entry without a
    // title gives an empty string.
    return std::string((*db.entry(first_entry(db)))->get("Title").value_or(""));
}

void set_first_title(Database& db, std::string_view title)
{
    (*db.entry_mut(first_entry(db)))->fields.insert_or_assign("Title", Value::make_unprotected(std::string(title)));
}

}  // namespace tarnwick::testing
