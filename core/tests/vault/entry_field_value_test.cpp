/*
 * Looks up single fields of one entry by id text and field name through a table, and compares
 * either the text returned or the message of the error. A withheld name gives the same wording as
 * a name the entry lacks, so the message does not tell that otp or a private key is stored. Ids
 * are also taken in upper case and in braces, while field names match by exact case: Title and
 * title are two fields here.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/entry_fixture.hpp"
#include "vault/view/entry_field_value.hpp"

namespace tarnwick::vault {
namespace {

using testing::add_entry;
using testing::empty_database;
using testing::protected_field;

TEST(EntryFieldValue, AnswersAndErrorsInTheirOrder)
{
    auto db = empty_database();
    const auto entry = add_entry(db, db.root,
                                 {{"Title", "Mail"}, protected_field("Password", "s3cret"), {"otp", "otpauth://x"},
                                  {"KPEX_PASSKEY_PRIVATE_KEY_PEM", "key"}, {"KPXC_PASSKEY_USERNAME", "bob"},
                                  {"KP2A_URL_1", "https://extra"}, {"title", "lower"}});
    // Archives the version titled Mail before the title changes, so a lookup that read the history
    // would answer Mail and fail the table.
    testing::set_fields(entry.push_history().as_mut(), {{"Title", "Mail 2"}});
    const std::string id = entry.id().to_string();
    std::string upper_braced = "{" + id + "}";
    for (char& c : upper_braced)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const struct {
        std::string id;
        std::string field;
        std::string answer;  // the text, or the error's display text
    } cases[] = {
        {id, "Password", "s3cret"},
        {id, "Title", "Mail 2"},  // the current version
        {upper_braced, "Title", "Mail 2"},
        {id, "KPXC_PASSKEY_USERNAME", "bob"},
        {id, "KP2A_URL_1", "https://extra"},
        {id, "title", "lower"},
        {id, "otp", "entry has no field otp"},
        {id, "KPEX_PASSKEY_PRIVATE_KEY_PEM", "entry has no field KPEX_PASSKEY_PRIVATE_KEY_PEM"},
        {"not a uuid", "otp", "entry has no field otp"},  // the name is refused before the id is read
        {"not a uuid", "KPEX_PASSKEY", "entry has no field KPEX_PASSKEY"},
        {"not a uuid", "Title", "not found"},
        {kdbxmill::Uuid::new_v4().to_string(), "Title", "not found"},
        {db.root.to_string(), "Title", "not found"},  // a group's id names no entry
        {id, "UserName", "entry has no field UserName"},
        {id, "", "entry has no field "},
    };
    for (const auto& c : cases) {
        const auto value = entry_field_value(db, c.id, c.field);
        EXPECT_EQ(value ? std::string(value->view()) : value.error().message(), c.answer) << c.id << " " << c.field;
    }
    // The table compares wording only; these two checks also pin the kind of error.
    EXPECT_TRUE(entry_field_value(db, "x", "Title").error().is<VaultError::NotFound>());
    EXPECT_TRUE(entry_field_value(db, id, "otp").error().is<VaultError::NoField>());
}

}  // namespace
}  // namespace tarnwick::vault
