/*
 * Checks the commands that read one entry: its view, its history, a single secret field and the
 * current one-time code. The fixture prepares an entry with plain, protected and awkward fields
 * and two earlier versions, then opens the database, and each test compares the JSON answer or the
 * refusal text. Protected values stay out of the views and are handed over only by the secret
 * command, one field at a time. With the vault locked, each command gives the same refusal
 * whatever the id.
 */
#include "commands/entry_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::ordered_json;
using testing::OpenVaultApp;
using namespace kdbxmill;

Timestamp at(std::int64_t unix_seconds)
{
    return *Timestamp::from_unix(unix_seconds);
}

// small_database's entry (Title plain, Password protected), given an otp field, a custom field
// with JSON's special characters and two earlier versions, the older one modified later.
struct EntryApp {
    // An empty otp leaves the field out altogether. The app is built last and held by pointer
    // because it takes the finished database, which the constructor body has to prepare first.
    EntryApp(std::string_view otp = "JBSWY3DPEHPK3PXP")
    {
        Database db = tarnwick::testing::small_database("First");
        const EntryId id = tarnwick::testing::first_entry(db);
        const EntryMut entry = *db.entry_mut(id);
        // Each pass sets title and time and then pushes that state as a history version. "Older"
        // is pushed first but carries the later time, 2000 against 1000, so sorting by
        // modification and keeping the stored order give different lists.
        for (const auto& [title, modified] : {std::pair{"Older", 2000}, std::pair{"Newer", 1000}}) {
            entry->fields.insert_or_assign("Title", Value::make_unprotected(std::string(title)));
            entry->times.last_modification = at(modified);
            (void)entry.push_history();
        }
        entry->fields.insert_or_assign("Title", Value::make_unprotected(std::string("First")));
        if (!otp.empty())
            entry->fields.insert_or_assign("otp", Value::make_protected(SecretText(otp)));
        // b goes in before A, so the expected order with A first cannot come from the order of
        // insertion.
        entry->fields.insert_or_assign("b", Value::make_unprotected(std::string("say \"hi\"\\\n")));
        entry->fields.insert_or_assign("A", Value::make_unprotected(std::string("")));
        this->id = id.to_string();
        app = std::make_unique<OpenVaultApp>(db);
    }
    testing::CallResult call(std::string_view name, const ordered_json& args) { return app->call(name, args.dump()); }
    ordered_json answer(std::string_view name, const ordered_json& args)
    {
        return ordered_json::parse(app->answer(name, args.dump()));
    }

    std::string id;
    std::unique_ptr<OpenVaultApp> app;
};

TEST(EntryCommands, EachAnswersLockedAndNotFound)
{
    EntryApp e;
    // The ids fail in different ways: not a uuid, one character too many, well-formed but unknown,
    // and a prefix with nothing after it. After the lock the same calls must answer "the vault is
    // locked", so that check comes before the id is looked at.
    const std::pair<std::string_view, ordered_json> calls[] = {
        {"entry", {{"id", "x"}}},
        {"entry_history", {{"id", e.id + "0"}}},
        {"secret", {{"id", EntryId::new_v4().to_string()}, {"field", "Password"}}},
        {"totp", {{"id", "urn:uuid:"}}},
    };
    for (const auto& [name, args] : calls)
        EXPECT_EQ(e.call(name, args).error, "not found") << name;
    ASSERT_TRUE(e.app->call("vault_lock").ok);
    for (const auto& [name, args] : calls)
        EXPECT_EQ(e.call(name, args).error, "the vault is locked") << name;
}

TEST(EntryCommands, EntryViewKeepsProtectedTextsBackInWireOrder)
{
    EntryApp e;
    std::string upper = e.id;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An id in upper case and braces is accepted, while the view answers with the plain lower-case
    // form.
    const ordered_json view = e.answer("entry", {{"id", "{" + upper + "}"}});
    std::vector<std::string> keys;
    // ordered_json keeps keys in the order they were read, so this list is the order on the wire.
    for (const auto& [key, value] : view.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "group_id", "title", "icon", "fields", "tags", "extra_urls",
                                              "attachments", "times", "history_count", "has_totp", "passkey"}));
    EXPECT_EQ(view["id"], e.id);
    EXPECT_EQ(view["title"], "First");
    // Comparing the dumped text also checks key order and escaping. A protected field answers
    // null, which keeps it apart from A, whose value is truly empty.
    EXPECT_EQ(view["fields"].dump(),
              R"([{"name":"Title","value":"First","protected":false},{"name":"Password","value":null,"protected":true},)"
              R"({"name":"A","value":"","protected":false},{"name":"b","value":"say \"hi\"\\\n","protected":false},)"
              R"({"name":"otp","value":null,"protected":true}])");
    EXPECT_EQ(view["history_count"], 2);
    EXPECT_EQ(view["has_totp"], true);
    EXPECT_EQ(view["passkey"], nullptr);
    std::vector<std::string> time_keys;
    for (const auto& [key, value] : view["times"].items())
        time_keys.push_back(key);
    EXPECT_EQ(time_keys, (std::vector<std::string>{"creation", "last_modification", "last_access", "expiry", "expires"}));
}

TEST(EntryCommands, HistoryListsEarlierVersionsNewestModificationFirst)
{
    EntryApp e;
    const ordered_json history = e.answer("entry_history", {{"id", e.id}});
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["title"], "Older");
    // 2000 seconds are 33 minutes and 20 seconds after the epoch.
    EXPECT_EQ(history[0]["times"]["last_modification"], "1970-01-01T00:33:20Z");
    EXPECT_EQ(history[1]["title"], "Newer");
    for (const auto& view : history) {
        EXPECT_EQ(view["id"], e.id);
        // An earlier version shares the entry's id but reports no history of its own.
        EXPECT_EQ(view["history_count"], 0);
    }
}

TEST(EntryCommands, SecretAnswersOneFieldExactlyAsStored)
{
    EntryApp e;
    struct Case {
        std::string field;
        bool ok;
        std::string text;  // the value, or the refusal
    };
    // Field names are matched by case, so "password" is missing. otp is stored in this entry, yet
    // it is refused in the same words as a missing field.
    const Case cases[] = {
        {"Password", true, "s3cret"},
        {"b", true, "say \"hi\"\\\n"},
        {"A", true, ""},
        {"password", false, "entry has no field password"},
        {"otp", false, "entry has no field otp"},
        {"KPEX_PASSKEY", false, "entry has no field KPEX_PASSKEY"},
        {"KPEX_PASSKE", false, "entry has no field KPEX_PASSKE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const auto result = e.call("secret", {{"id", e.id}, {"field", c.field}});
        ASSERT_EQ(result.ok, c.ok);
        if (c.ok)
            EXPECT_EQ(ordered_json::parse(result.json).get<std::string>(), c.text);
        else
            EXPECT_EQ(result.error, c.text);
    }
}

TEST(EntryCommands, TotpReadsABareSecretWithTheDefaultsAndDoesNotStamp)
{
    EntryApp e;
    // With the clock moved on, a command that stamped the activity would store a later time than
    // the one read below.
    e.app->clock.advance(std::chrono::seconds(45));
    const auto before = e.app->state().last_activity.value;
    const ordered_json code = e.answer("totp", {{"id", e.id}});
    EXPECT_EQ(e.app->state().last_activity.value, before);
    std::vector<std::string> keys;
    for (const auto& [key, value] : code.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "seconds_left", "period"}));
    EXPECT_EQ(code["code"].get<std::string>().size(), 6u);
    EXPECT_EQ(code["period"], 30);
    // The remaining time never reaches 0: a new period starts at 30.
    EXPECT_GE(code["seconds_left"].get<int>(), 1);
    EXPECT_LE(code["seconds_left"].get<int>(), 30);
}

TEST(EntryCommands, TotpRefusesAMissingOrUnusableField)
{
    // The empty text means no field. The other one is not taken as a bare secret, so it is read as
    // an address, and the address error comes back behind the prefix "one-time code: ".
    for (const auto& [otp, text] : {std::pair{"", "entry has no field otp"},
                                    std::pair{"no secret here", "one-time code: relative URL without a base"}}) {
        EntryApp e(otp);
        EXPECT_EQ(e.call("totp", {{"id", e.id}}).error, text);
    }
}

}  // namespace
}  // namespace tarnwick::app
