/*
 * Builds databases in memory from short field lists and turns results into values a test can
 * compare. add_entry makes the entry and leaves its contents to set_fields, which a test can also
 * call later to change an entry it holds. Nothing here writes a file.
 */
#include "support/entry_fixture.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace tarnwick::testing {

kdbxmill::Database empty_database()
{
    kdbxmill::Database db(kdbxmill::DatabaseConfig{}, kdbxmill::GroupId::new_v4(), kdbxmill::system_clock());
    db.root_group_mut()->name = "Root";
    return db;
}

void set_fields(const kdbxmill::EntryMut& entry, std::initializer_list<Field> fields)
{
    for (const Field& field : fields) {
        auto value = field.is_protected ? kdbxmill::Value::make_protected(kdbxmill::SecretText(field.text))
                                        : kdbxmill::Value::make_unprotected(std::string(field.text));
        // A name given twice keeps the later text: Title "a" followed by Title "b" leaves "b".
        // Fields not named in the list stay as they are.
        entry->fields.insert_or_assign(std::string(field.name), std::move(value));
    }
}

kdbxmill::EntryMut add_entry(kdbxmill::Database& db, kdbxmill::GroupId group, std::initializer_list<Field> fields)
{
    const kdbxmill::EntryMut entry = kdbxmill::GroupMut(db, group).add_entry();
    set_fields(entry, fields);
    return entry;
}

kdbxmill::Timestamp utc(std::string_view text)
{
    kdbxmill::CivilTime civil;
    long long year = 0;
    // sscanf needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    // All six numbers must be read: "2024-03-05" alone yields three and throws.
    if (std::sscanf(copy.c_str(), "%lld-%d-%dT%d:%d:%dZ", &year, &civil.month, &civil.day, &civil.hour,
                    &civil.minute, &civil.second) != 6)
        throw std::invalid_argument("not a UTC time: " + copy);
    civil.year = year;
    // Numbers can parse and still name no instant, so the conversion is checked separately and
    // throws the same error.
    const auto instant = kdbxmill::Timestamp::from_civil(civil);
    if (!instant)
        throw std::invalid_argument("not a UTC time: " + copy);
    return *instant;
}

std::vector<std::string> summary_ids(const std::vector<vault::EntrySummary>& rows)
{
    std::vector<std::string> out;
    for (const vault::EntrySummary& row : rows)
        out.push_back(row.id);
    return out;
}

}  // namespace tarnwick::testing
