// The protocol's actions as a paired extension uses them, against a vault opened from its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "browser/associations.hpp"
#include "browser/request.hpp"
#include "support/browser_client.hpp"
#include "support/browser_host_fixture.hpp"
#include "support/entry_fixture.hpp"
#include "support/fault_plan.hpp"
#include "support/vault_files.hpp"

namespace tarnwick::browser {
namespace {

using testing::BrowserSession;
using testing::BrowserVault;
using testing::json;

// Takes the code from the outer, unsealed object of the reply and keeps it as text, so the tests
// compare with "8" and not with a number.
std::string code_of(const BrowserSession::Reply& reply) { return std::string(text_member(reply.outer, "errorCode")); }

// One entry under the root with the fields the tests rely on: bank_uuid finds it by title,
// get-logins by URL, and the otp field lets replies carry a code. The stale association test calls
// this again to get a database with another root group.
kdbxmill::Database bank_database()
{
    kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
    testing::add_entry(db, db.root, {{"Title", "bank"}, {"UserName", "ann"}, {"URL", "https://bank.com/"},
                                     testing::protected_field("Password", "pw"),
                                     {"otp", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"}});
    return db;
}

// Each test starts with keys exchanged and the name laptop already paired, so the host has
// recorded one question and one change before the body runs. Tests that count either have to start
// from there.
class Actions : public ::testing::Test {
protected:
    Actions() : vault(bank_database())
    {
        // The order matters: the association travels under the exchanged keys, and the answer must
        // be queued before associate makes the host ask for a name.
        session.exchange_keys();
        vault.host.pairing_answers.push_back("laptop");
        const BrowserSession::Reply paired = session.associate();
        // A fatal gtest assertion cannot be used in a constructor, so a throw stops the test
        // instead of letting it run unpaired.
        if (!paired.inner)
            throw std::runtime_error("the pairing failed");
    }

    // Builds a request's members with text values throughout, so a flag such as httpAuth goes out
    // as the text false. The type is set first, so an empty list still gives an object and not
    // null.
    Json message(std::initializer_list<std::pair<std::string_view, std::string_view>> members)
    {
        Json object(Json::value_t::object);
        for (const auto& [key, value] : members)
            object[WipingString(key)] = json_text(value);
        return object;
    }

    std::string bank_uuid()
    {
        for (const auto& [id, entry] : vault.database().entries)
            if (entry.get("Title") == "bank")
                return id.to_string();
        return {};
    }

    // Declared before session, whose initialiser takes vault.host: members are built in this order
    // and destroyed in reverse, so the host outlives the session.
    BrowserVault vault;
    BrowserSession session{vault.host};
};

TEST_F(Actions, PairingStoresTheIdKeyAndATestFromANewConnectionConfirmsIt)
{
    EXPECT_EQ(vault.host.questions.size(), 1u);
    EXPECT_EQ(vault.host.questions[0].database, "Browser");  // the file's stem: the database has no name
    EXPECT_EQ(vault.host.changes, 1);
    // Read from the reopened file, which shows that the key was saved and not just held in memory.
    EXPECT_EQ(association_key(vault.reopened(), "laptop"), session.client.public_key());

    BrowserSession later(vault.host);
    later.exchange_keys();
    EXPECT_EQ(code_of(later.call("get-logins", message({{"url", "https://bank.com/"}}))), "8");
    // The key sent is the one stored at the pairing, from the first session, not the one this
    // connection exchanged. Until this test succeeds, exchanged keys alone get code 8 for
    // get-logins.
    const BrowserSession::Reply tested =
        later.call("test-associate", message({{"id", "laptop"}, {"key", session.client.public_key()}}));
    ASSERT_TRUE(tested.inner);
    EXPECT_EQ(text_member(*tested.inner, "id"), "laptop");
    EXPECT_EQ(text_member(*tested.inner, "hash"), database_hash(vault.database()));
    EXPECT_TRUE(later.call("get-logins", message({{"url", "https://bank.com/"}})).inner);
}

TEST_F(Actions, AssociateWithAnIdKeyStoresItAndTakenNamesAreAskedAgain)
{
    BrowserSession second(vault.host);
    second.exchange_keys();
    // The first answer is the name the fixture has already paired, so the host is asked again:
    // question 0 is the fixture's, 1 has nothing taken, and 2 reports laptop as taken and gets
    // desk.
    vault.host.pairing_answers = {"laptop", "desk"};
    ASSERT_TRUE(second.associate("identity-key").inner);
    ASSERT_EQ(vault.host.questions.size(), 3u);
    EXPECT_EQ(vault.host.questions[1].taken, std::nullopt);
    EXPECT_EQ(vault.host.questions[2].taken, "laptop");
    // When the request brings an identity key, that key is stored and not the one exchanged for
    // the connection.
    EXPECT_EQ(association_key(vault.database(), "desk"), "identity-key");
    // A declined question, an empty name, a key that is not the exchanged one: nothing is stored.
    vault.host.pairing_answers = {std::nullopt};
    EXPECT_EQ(code_of(second.associate()), "6");
    vault.host.pairing_answers = {""};
    EXPECT_EQ(code_of(second.associate()), "6");
    // Counted before the request with the altered key, to show that it is refused without a
    // question to the user.
    const std::size_t asked = vault.host.questions.size();
    Json wrong_key = message({{"key", second.client.public_key() + " "}});
    EXPECT_EQ(code_of(second.call("associate", wrong_key)), "8");
    EXPECT_EQ(vault.host.questions.size(), asked);
}

TEST_F(Actions, AClientLeavingDuringThePairingQuestionIsAnsweredWith6)
{
    BrowserSession leaving(vault.host);
    leaving.exchange_keys();
    vault.host.pairing_answers = {"gone"};
    // Sets the connection's cancel flag while the question is open. The host still answers with
    // gone, but the name must not be stored for a client that has left.
    vault.host.during_question = [&] { leaving.connection.cancelled()->store(true); };
    EXPECT_EQ(code_of(leaving.associate()), "6");
    EXPECT_EQ(association_key(vault.database(), "gone"), std::nullopt);
}

TEST_F(Actions, APairingMadeByAnotherClientDuringTheQuestionIsNotOverwritten)
{
    BrowserSession second(vault.host);
    second.exchange_keys();
    vault.host.pairing_answers = {"shared", "mine"};
    // The name shared is still free when the question is asked and taken when the answer comes.
    // The hook clears itself so that it acts on the first question and not on the second, which
    // gets mine.
    vault.host.during_question = [&] {
        vault.host.during_question = nullptr;
        ASSERT_TRUE(store_association(*vault.host.vault, "shared", "first client's"));
    };
    ASSERT_TRUE(second.associate().inner);
    EXPECT_EQ(association_key(vault.database(), "shared"), "first client's");
    EXPECT_EQ(association_key(vault.database(), "mine"), second.client.public_key());
}

TEST_F(Actions, APairingWrittenToTheFileJustBeforeTheStoreIsNotOverwritten)
{
    BrowserSession second(vault.host);
    second.exchange_keys();
    vault.host.pairing_answers = {"shared", "mine"};
    vault.host.during_question = [&] {
        vault.host.during_question = nullptr;
        // The first access after the question checks the name; before the second, which stores
        // it, another program pairs the same name in the file.
        vault.host.before_vault_access = [&, accesses = 0]() mutable {
            // The counter lives in the lambda and is kept between calls: access 1 returns at once,
            // access 2 writes the rival pairing, and later ones return again.
            if (++accesses != 2)
                return;
            // Changes the file alone. The open vault does not yet know the name, so the store has
            // to take account of the file's present state to keep the rival key.
            kdbxmill::Database file = vault.reopened();
            file.meta.custom_data["KPXC_BROWSER_shared"] = {kdbxmill::CustomDataValue::from_text("theirs"), {}};
            testing::write_database(vault.path(), file);
        };
    };
    ASSERT_TRUE(second.associate().inner);
    vault.host.before_vault_access = nullptr;
    ASSERT_EQ(vault.host.questions.size(), 3u);
    EXPECT_EQ(vault.host.questions[2].taken, "shared");
    const kdbxmill::Database saved = vault.reopened();
    EXPECT_EQ(association_key(saved, "shared"), "theirs");
    EXPECT_EQ(association_key(saved, "mine"), second.client.public_key());
}

TEST_F(Actions, TestAssociateNeedsAnIdAndItsKey)
{
    const std::string key = session.client.public_key();
    // A request without the id or the key gives 1; a complete pair that matches no stored
    // association gives 8, whether the name is unknown or the key differs.
    EXPECT_EQ(code_of(session.call("test-associate", message({{"key", key}}))), "1");
    EXPECT_EQ(code_of(session.call("test-associate", message({{"id", "laptop"}}))), "1");
    EXPECT_EQ(code_of(session.call("test-associate", message({{"id", "unknown"}, {"key", key}}))), "8");
    EXPECT_EQ(code_of(session.call("test-associate", message({{"id", "laptop"}, {"key", key + "x"}}))), "8");
    // A failed test keeps the association the connection holds.
    EXPECT_TRUE(session.call("get-totp", message({{"uuid", bank_uuid()}})).inner);
}

TEST_F(Actions, GetLoginsAnswersTheLoginsOfThePageAndEchoesTheId)
{
    const BrowserSession::Reply reply =
        session.call("get-logins", message({{"url", "https://bank.com/login"}, {"id", "requested id"}}));
    ASSERT_TRUE(reply.inner);
    EXPECT_EQ((*reply.inner)["count"], Json(1u));
    EXPECT_EQ(text_member(*reply.inner, "id"), "requested id");
    EXPECT_EQ(text_member(*reply.inner, "hash"), database_hash(vault.database()));
    const Json& login = (*reply.inner)["entries"][0];
    EXPECT_EQ(text_member(login, "login"), "ann");
    EXPECT_EQ(text_member(login, "password"), "pw");
    // The code depends on the time, so its length is checked and not its digits.
    EXPECT_EQ(text_member(login, "totp").size(), 6u);
    // An address without a scheme is accepted, and when the request has no id, the reply's id
    // reads as empty text.
    EXPECT_EQ(text_member(
                  *session.call("get-logins", message({{"url", "bank.com"}, {"httpAuth", "false"}})).inner, "id"),
              "");
    // An empty address gives 14; a usable one for which the vault holds no login gives 15.
    EXPECT_EQ(code_of(session.call("get-logins", message({{"url", ""}}))), "14");
    EXPECT_EQ(code_of(session.call("get-logins", message({{"url", "https://elsewhere.org/"}}))), "15");
}

TEST_F(Actions, GetTotpReadsTheUuidInEveryUsualForm)
{
    const std::string uuid = bank_uuid();
    std::string upper = uuid;
    // The lambda takes an unsigned char because toupper is undefined for the negative values a
    // plain char can have.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string bare = uuid;
    std::erase(bare, '-');
    const std::string forms[] = {uuid, "{" + uuid + "}", upper, bare, "urn:uuid:" + uuid};
    std::string first;
    for (const std::string& form : forms) {
        const BrowserSession::Reply reply = session.call("get-totp", message({{"uuid", form}}));
        ASSERT_TRUE(reply.inner) << form;
        const std::string code(text_member(*reply.inner, "totp"));
        EXPECT_EQ(code.size(), 6u);
        // The first form, the uuid as the vault writes it, sets the code that the other four have
        // to match.
        if (first.empty())
            first = code;
        EXPECT_EQ(code, first) << form;
    }
    // Text that is no uuid, or no uuid at all, gives 18. A well-formed uuid without an entry is
    // not an error: the reply comes with an empty totp.
    EXPECT_EQ(code_of(session.call("get-totp", message({{"uuid", "bank"}}))), "18");
    EXPECT_EQ(code_of(session.call("get-totp", message({}))), "18");
    EXPECT_EQ(text_member(*session.call("get-totp", message({{"uuid", kdbxmill::Uuid::new_v4().to_string()}})).inner,
                          "totp"),
              "");
}

TEST_F(Actions, GeneratedPasswordsHaveTwentyLettersAndDigitsOfEveryClass)
{
    const BrowserSession::Reply reply = session.call("generate-password");
    ASSERT_TRUE(reply.inner);
    const std::string password(text_member(*reply.inner, "password"));
    EXPECT_EQ(password.size(), 20u);
    // The checks need a generator that guarantees each class: 20 characters drawn freely from
    // letters and digits would now and then contain no digit.
    EXPECT_TRUE(std::all_of(password.begin(), password.end(), [](unsigned char c) { return std::isalnum(c); }));
    EXPECT_TRUE(std::any_of(password.begin(), password.end(), [](unsigned char c) { return std::islower(c); }));
    EXPECT_TRUE(std::any_of(password.begin(), password.end(), [](unsigned char c) { return std::isupper(c); }));
    EXPECT_TRUE(std::any_of(password.begin(), password.end(), [](unsigned char c) { return std::isdigit(c); }));
}

TEST_F(Actions, GroupsAreListedAndPathsMadeOnlyWhenMissing)
{
    const BrowserSession::Reply listed = session.call("get-database-groups");
    ASSERT_TRUE(listed.inner);
    EXPECT_EQ(text_member((*listed.inner)["groups"]["groups"][0], "name"), "Root");
    // A path made of a separator alone names no group, so it is refused like a missing name.
    EXPECT_EQ(code_of(session.call("create-new-group", message({{"groupName", "/"}}))), "17");
    EXPECT_EQ(code_of(session.call("create-new-group", message({}))), "17");
    const int changes = vault.host.changes;
    const BrowserSession::Reply made = session.call("create-new-group", message({{"groupName", "Social/Forums"}}));
    ASSERT_TRUE(made.inner);
    EXPECT_EQ(text_member(*made.inner, "name"), "Forums");
    EXPECT_EQ(text_member(*made.inner, "uuid").size(), 32u);
    EXPECT_EQ(vault.host.changes, changes + 1);
    // The trailing slash makes no new path: the same uuid and an unchanged count show that the
    // existing group was found and nothing was saved.
    const BrowserSession::Reply again = session.call("create-new-group", message({{"groupName", "Social/Forums/"}}));
    EXPECT_EQ(text_member(*again.inner, "uuid"), text_member(*made.inner, "uuid"));
    EXPECT_EQ(vault.host.changes, changes + 1);
}

TEST_F(Actions, SetLoginWritesOnceAndRefusesReferences)
{
    const int changes = vault.host.changes;
    // The braces resemble a field reference, but the text is not one, so it is accepted as an
    // ordinary password.
    const Json login = message({{"url", "https://shop.com/"}, {"login", "ann"}, {"password", "{ref:not one}"}});
    // The second round sends the same login again and succeeds as well, yet both rounds together
    // raise the change count by one: an unchanged login is not saved twice.
    for (int i = 0; i < 2; ++i) {
        const BrowserSession::Reply saved = session.call("set-login", login);
        ASSERT_TRUE(saved.inner);
        EXPECT_EQ(text_member(*saved.inner, "error"), "success");
        EXPECT_EQ((*saved.inner)["count"], Json());
        EXPECT_EQ((*saved.inner)["entries"], Json());
    }
    EXPECT_EQ(vault.host.changes, changes + 1);
    EXPECT_EQ(vault.reopened().entries.size(), 2u);
    // A reference gives 34 even in the middle of a password, and so does its bare beginning in a
    // login.
    EXPECT_EQ(code_of(session.call("set-login", message({{"url", "https://shop.com/"}, {"password", "x{REF:U@I:1}"}}))),
              "34");
    EXPECT_EQ(code_of(session.call("set-login", message({{"url", "https://shop.com/"}, {"login", "{REF:"}}))), "34");
    EXPECT_EQ(code_of(session.call("set-login", message({{"login", "a"}}))), "14");
    EXPECT_EQ(code_of(session.call("set-login", message({{"url", "https://shop.com/"}, {"uuid", "nope"}}))), "18");
}

TEST_F(Actions, ASetLoginThatCannotBeSavedIsASealedError)
{
    testing::FaultPlan plan;
    // Writes to the temporary file fail as they would on a full disk.
    plan.fail(system::FileOp::Write, ".tmp", ENOSPC);
    // The seams are passed as one object, so the test clock is named again beside the failing file
    // operations.
    vault.host.vault->set_seams(vault::VaultSeams{.files = &plan.ops(), .clock = &vault.clock});
    const BrowserSession::Reply reply =
        session.call("set-login", message({{"url", "https://shop.com/"}, {"login", "a"}, {"password", "b"}}));
    // The failure arrives inside a sealed answer: the member error tells the outcome, while
    // success still reads true.
    ASSERT_TRUE(reply.inner);
    EXPECT_EQ(text_member(*reply.inner, "error"), "error");
    EXPECT_EQ(text_member(*reply.inner, "success"), "true");
    // The entry that could not be saved is not left in memory either; bank remains alone.
    EXPECT_EQ(vault.database().entries.size(), 1u);
}

TEST_F(Actions, AnAssociationForAnotherDatabaseIsStale)
{
    // The same file replaced by another database (another root group) and opened anew.
    kdbxmill::Database other = bank_database();
    testing::write_database(vault.path(), other);
    {
        // The host's mutex guards the vault pointer, so the swap is made while holding it.
        const std::lock_guard lock(vault.host.mutex);
        vault.host.vault = std::move(*vault::OpenVault::open(vault.path(), testing::password_key(),
                                                             vault::VaultSeams{.clock = &vault.clock}));
    }
    // The connection's pairing was made for the former database, so 8 is the answer here and for
    // lock-database, which therefore leaves the host's lock count at 0.
    EXPECT_EQ(code_of(session.call("get-logins", message({{"url", "https://bank.com/"}}))), "8");
    EXPECT_EQ(code_of(session.call("lock-database")), "8");
    EXPECT_EQ(vault.host.locks, 0);
}

}  // namespace
}  // namespace tarnwick::browser
