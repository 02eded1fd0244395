// "passkeys-get": signing in with passkeys stored by an earlier registration, the file untouched.
#include <gtest/gtest.h>

#include "passkey/authenticator_data.hpp"
#include "passkey/new_passkey.hpp"
#include "passkey/stored_passkeys.hpp"
#include "store/digest.hpp"
#include "support/entry_fixture.hpp"
#include "support/passkey_fixture.hpp"
#include "support/temp_dir.hpp"
#include "vault/open/change.hpp"
#include "text/base64url.hpp"
#include "vault/edit/passkey_fields.hpp"

namespace tarnwick::browser {
namespace {

using testing::decoded_base64;
using testing::passkey_error;
using testing::PasskeySession;

// The view comes from a temporary, so the bytes are copied into a std::string within the same
// expression, before the temporary is destroyed.
std::string base64url(std::string_view bytes)
{
    return std::string(
        text::base64url_encode_secret({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}).view());
}

// A database with passkeys written as the vault writes them: id, relying party, user handle,
// flags; in the recycle bin or hidden from browsers when asked.
struct Stored {
    std::string title;
    std::string relying_party = "example.com";
    std::string credential_id;
    std::string user_handle = "handle";
    // Sets both backup flags of the passkey at once. In the WebAuthn flags byte, eligible is 0x08
    // and state is 0x10, so true turns 0x05 into 0x1d.
    bool backups = true;
    bool recycled = false;
    bool hidden = false;
};

// Builds the database in memory before a session opens it. Each Stored becomes a full passkey with
// a real generated key, whose id, handle and flags are then replaced by the values the test can
// compare with.
kdbxmill::Database passkey_database(const std::vector<Stored>& stored)
{
    kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
    // Only the id of the new group is kept. The name and the recycle bin setting are applied
    // through it, and it is the setting in meta that the database itself records as the bin.
    const kdbxmill::GroupId bin = db.root_group_mut().add_group().id();
    db.groups.at(bin).name = "Recycle Bin";
    db.meta.recycle_bin_uuid = bin;
    kdbxmill::OsRandom random;
    for (const Stored& s : stored) {
        auto made = passkey::new_passkey_key(s.relying_party, "user of " + s.title, {}, {}, random);
        made->passkey.credential_id = kdbxmill::SecretBytes(s.credential_id);
        made->passkey.user_handle = kdbxmill::SecretBytes(s.user_handle);
        made->passkey.backup_eligible = made->passkey.backup_state = s.backups;
        // The entry must be in its group before the passkey fields are written to it. A recycled
        // one goes straight into the bin, so no move is recorded.
        const kdbxmill::EntryMut entry = testing::add_entry(db, s.recycled ? bin : db.root, {{"Title", s.title}});
        vault::write_passkey_fields(entry, made->passkey);
        if (s.hidden)
            entry->custom_data["BrowserHideEntry"] = {kdbxmill::CustomDataValue::from_text("true"), std::nullopt};
    }
    return db;
}

// Returns the first entry with this title, so titles have to be unique within a test. Without a
// match the result is an empty string, which is then not a valid entry id.
std::string id_of(const kdbxmill::Database& db, std::string_view title)
{
    for (const auto& [id, entry] : db.entries)
        if (entry.get("Title") == title)
            return id.to_string();
    return {};
}

// Reads the latest question, so at least one must have been asked. A request that fails before its
// question leaves the previous candidates here, which is why such requests are checked by counting
// the questions. Sorting makes the comparison independent of the order in which entries are
// offered.
std::vector<std::string> offered_titles(const PasskeySession& s)
{
    std::vector<std::string> titles;
    for (const auto& candidate : s.vault.host.passkey_questions.back().candidates)
        titles.push_back(candidate.title);
    std::ranges::sort(titles);
    return titles;
}

TEST(PasskeyGet, TheChosenPasskeySignsAndTheFileStaysAsItWas)
{
    PasskeySession s(passkey_database({{.title = "one", .credential_id = "id-1"}, {.title = "two", .credential_id = "id-2"}}));
    // Taken after the session is set up, so that whatever the set-up saved is part of the
    // baseline. The hash covers the whole file, so a rewrite with the same contents under new
    // encryption would show as well.
    const std::string before = store::sha256_hex(testing::bytes_of(testing::read_text(s.vault.path())));
    const int changes = s.vault.host.changes;
    const std::string two = id_of(s.vault.database(), "two");
    const auto reply = s.sign_in(two);
    // Here -1 stands for a reply without an error code, the case in which a response can be read.
    ASSERT_EQ(passkey_error(reply), -1) << reply.inner->dump();
    EXPECT_EQ(offered_titles(s), (std::vector<std::string>{"one", "two"}));
    const auto& question = s.vault.host.passkey_questions.back();
    EXPECT_EQ(question.kind, "sign-in");
    // A sign-in request names no user. The names come with the candidates instead, one for each
    // passkey.
    EXPECT_EQ(question.username, std::nullopt);
    EXPECT_EQ(question.candidates.at(0).username.substr(0, 8), "user of ");

    const Json& response = (*reply.inner)["response"];
    EXPECT_EQ(response["authenticatorAttachment"], "platform");
    EXPECT_EQ(decoded_base64(response["id"]), "id-2");
    EXPECT_EQ(decoded_base64(response["response"]["userHandle"]), "handle");
    EXPECT_EQ(response["response"]["clientExtensionResults"].dump(), "{}");
    const std::string data = decoded_base64(response["response"]["authenticatorData"]);
    // The fixed part of WebAuthn authenticator data is 32 bytes of relying party hash, 1 byte of
    // flags and 4 bytes of counter, 37 in all.
    ASSERT_EQ(data.size(), 37u);
    // User present 0x01, user verified 0x04, backup eligible 0x08 and backup state 0x10 add up to
    // 0x1d.
    EXPECT_EQ(data[32], '\x1d');
    // The signature counter stays at zero. A counter that went up would have to be stored at each
    // sign-in, against the unchanged file checked below.
    EXPECT_EQ(data.substr(33), std::string(4, '\0'));
    // Compared as exact text, because the signature covers a hash of these bytes. The origin keeps
    // its sub-domain although the passkey belongs to example.com.
    EXPECT_EQ(decoded_base64(response["response"]["clientDataJSON"]),
              R"({"type":"webauthn.get","challenge":"Y2hhbGxlbmdlLWNoYWxsZW5nZQ","origin":"https://login.example.com","crossOrigin":false})");
    EXPECT_EQ(store::sha256_hex(testing::bytes_of(testing::read_text(s.vault.path()))), before);
    EXPECT_EQ(s.vault.host.changes, changes);
}

TEST(PasskeyGet, AllowedCredentialsAndUserHandles)
{
    PasskeySession s(passkey_database({{.title = "with handle", .credential_id = "id-1"},
                                       {.title = "no handle", .credential_id = "id-2", .user_handle = ""},
                                       {.title = "capital", .relying_party = "Example.com", .credential_id = "id-3"},
                                       {.title = "recycled", .credential_id = "id-4", .recycled = true},
                                       {.title = "hidden", .credential_id = "id-5", .hidden = true}}));
    // With no entry chosen the answer is 22, but the question has been asked and its candidates
    // can be examined. Without an allow list a passkey lacking a user handle is left out, and
    // "Example.com" does not match "example.com" because case counts.
    ASSERT_EQ(passkey_error(s.sign_in(std::nullopt)), 22);
    EXPECT_EQ(offered_titles(s), std::vector<std::string>{"with handle"});

    // The transports text is pasted right after the closing quote of the id, so it has to bring
    // its own leading comma.
    const auto allow = [](std::string_view id, std::string_view transports) {
        return std::string(R"({"allowCredentials": [{"type": "public-key", "id": ")") + base64url(id) + "\"" +
               std::string(transports) + "}]}";
    };
    // Naming the credential makes the passkey without a handle available, and narrows the offer to
    // that one.
    ASSERT_EQ(passkey_error(s.sign_in(std::nullopt, allow("id-2", ""))), 22);
    EXPECT_EQ(offered_titles(s), std::vector<std::string>{"no handle"});
    // One usable transport in the list is enough: "internal" admits the credential here, while
    // "hybrid" alone, below, rules it out.
    ASSERT_EQ(passkey_error(s.sign_in(std::nullopt, allow("id-2", R"(, "transports": ["hybrid", "internal"])"))), 22);
    EXPECT_EQ(offered_titles(s), std::vector<std::string>{"no handle"});
    // The next five requests must end without a question, so the count has to stay at this value.
    // An allow list does not bring back recycled, hidden or differently spelled relying party
    // entries.
    const std::size_t asked = s.vault.host.passkey_questions.size();
    EXPECT_EQ(passkey_error(s.sign_in(std::nullopt, allow("id-2", R"(, "transports": ["hybrid"])"))), 15);
    EXPECT_EQ(passkey_error(s.sign_in(std::nullopt, allow("id-4", ""))), 15);
    EXPECT_EQ(passkey_error(s.sign_in(std::nullopt, allow("id-5", ""))), 15);
    EXPECT_EQ(passkey_error(s.sign_in(std::nullopt, allow("id-3", ""))), 15);
    EXPECT_EQ(passkey_error(s.sign_in(std::nullopt, R"({"rpId": "other.com"})")), 28);
    EXPECT_EQ(s.vault.host.passkey_questions.size(), asked);
    // The standard alphabet with padding names the same credential.
    ASSERT_EQ(passkey_error(s.sign_in(std::nullopt, R"({"allowCredentials": [{"type": "public-key", "id": "aWQtMg=="}]})")), 22);
    // Both aWQtMg== and the unpadded aWQtMg decode to the bytes of "id-2".
    EXPECT_EQ(offered_titles(s), std::vector<std::string>{"no handle"});
}

TEST(PasskeyGet, AnswersThatWereNotOfferedOrComeTooLate)
{
    PasskeySession s(passkey_database({{.title = "one", .credential_id = "id-1"},
                                       {.title = "recycled", .credential_id = "id-4", .recycled = true}}));
    const std::string one = id_of(s.vault.database(), "one");
    // The entry exists and holds a passkey, but it was not among the candidates. The answer is
    // held against what was offered, not just looked up in the database.
    EXPECT_EQ(passkey_error(s.sign_in(id_of(s.vault.database(), "recycled"))), 22);
    EXPECT_EQ(passkey_error(s.sign_in(std::string("not an id"))), 22);
    // The hook runs while the question is open. The answer that follows is a valid choice, so the
    // 22 comes from the cancellation alone.
    s.vault.host.during_question = [&] { s.session.connection.cancelled()->store(true); };
    EXPECT_EQ(passkey_error(s.sign_in(one)), 22);
    s.session.connection.cancelled()->store(false);

    // Deleted, or hidden from browsers, while the question was open.
    for (const bool hide : {true, false}) {
        // Each round changes or removes the entry, so each needs a database of its own.
        PasskeySession late(passkey_database({{.title = "one", .credential_id = "id-1"}}));
        const std::string id = id_of(late.vault.database(), "one");
        late.vault.host.during_question = [&] {
            // The host's mutex is held while its vault is used, since the request is being handled
            // at the same time.
            std::lock_guard lock(late.vault.host.mutex);
            ASSERT_TRUE(vault::with_change(*late.vault.host.vault, [&](kdbxmill::Database& db) -> kdbxmill::Result<void, vault::VaultError> {
                const kdbxmill::EntryId entry{*kdbxmill::Uuid::parse(id)};
                if (hide)
                    db.entries.at(entry).custom_data["BrowserHideEntry"] = {kdbxmill::CustomDataValue::from_text("true"), std::nullopt};
                else
                    db.remove_entry(entry);
                return {};
            }));
        };
        // The id was offered, so it passes the check that gives 22. The entry is examined again
        // after the question, and one that is gone or hidden by then gives 31.
        EXPECT_EQ(passkey_error(late.sign_in(id)), 31) << hide;
    }
}

TEST(PasskeyGet, ALockDuringTheQuestionAnswers1AndStoredFlagsReachTheData)
{
    PasskeySession s(passkey_database({{.title = "plain", .credential_id = "id-1", .backups = false}}));
    const std::string plain = id_of(s.vault.database(), "plain");
    const auto reply = s.sign_in(plain);
    ASSERT_EQ(passkey_error(reply), -1);
    // Without the backup bits only user present 0x01 and user verified 0x04 remain. Together with
    // 0x1d for the default this shows that the flags are read from the entry and not fixed.
    EXPECT_EQ(decoded_base64((*reply.inner)["response"]["response"]["authenticatorData"])[32], '\x05');
    // The same passkey has just signed in, so the lock is the only difference between success and
    // error 1.
    s.vault.host.during_question = [&] { s.vault.host.lock_vault(); };
    EXPECT_EQ(passkey_error(s.sign_in(plain)), 1);
}

}  // namespace
}  // namespace tarnwick::browser
