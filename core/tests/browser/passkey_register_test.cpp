// "passkeys-register" as a paired extension sends it, against a vault opened from its file.
#include <gtest/gtest.h>

#include "browser/passkey_request.hpp"
#include "passkey/stored_passkeys.hpp"
#include "store/digest.hpp"
#include "support/entry_fixture.hpp"
#include "support/passkey_fixture.hpp"
#include "support/temp_dir.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::browser {
namespace {

using testing::decoded_base64;
using testing::passkey_error;
using testing::PasskeySession;
using testing::protocol_error;

const PasskeyCreateAnswer new_entry{PasskeyCreateAnswer::New{}};
const PasskeyCreateAnswer declined{PasskeyCreateAnswer::Declined{}};

// Takes any text, so that a test can also answer with an entry that was not offered or with
// something that is no id at all.
PasskeyCreateAnswer entry_answer(std::string id)
{
    return {PasskeyCreateAnswer::Entry{std::move(id)}};
}

// The entries of the database that hold a passkey, by title.
std::vector<std::string> passkey_titles(const kdbxmill::Database& db)
{
    std::vector<std::string> titles;
    // An entry counts when its passkey can be read back, whatever its title. One without a title
    // adds an empty string, so it still shows in a comparison with an empty list.
    for (const auto& [id, entry] : db.entries)
        if (passkey::read_passkey(entry))
            titles.emplace_back(entry.get("Title").value_or(""));
    std::ranges::sort(titles);
    return titles;
}

// Three logins that each probe one rule for the user "alice" at example.com: the first differs
// from the request only in the case of the user name, the second has another user, and the third
// has the right user on a sub-domain. Only the first may be offered.
kdbxmill::Database with_alice_login()
{
    kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
    testing::add_entry(db, db.root, {{"Title", "Example login"}, {"UserName", "Alice"}, {"URL", "https://example.com/login"}});
    testing::add_entry(db, db.root, {{"Title", "Other user"}, {"UserName", "bob"}, {"URL", "https://example.com/"}});
    testing::add_entry(db, db.root, {{"Title", "Sub-domain"}, {"UserName", "alice"}, {"URL", "https://login.example.com/"}});
    return db;
}

// The first match wins, and an empty string means that there is none. Callers that go on to parse
// the id have to be sure of a match, because they dereference the parsed result directly.
std::string entry_id_titled(const kdbxmill::Database& db, std::string_view title)
{
    for (const auto& [id, entry] : db.entries)
        if (entry.get("Title") == title)
            return id.to_string();
    return {};
}

TEST(PasskeyRegister, ANewEntryIsStoredSavedAndAnswered)
{
    PasskeySession s;
    const auto reply = s.register_passkey(new_entry, R"({"extensions": {"credProps": true}})");
    ASSERT_TRUE(reply.inner) << reply.outer.dump();
    EXPECT_EQ(passkey_error(reply), -1);
    const Json& response = (*reply.inner)["response"];
    EXPECT_EQ(response["authenticatorAttachment"], "platform");
    EXPECT_EQ(response["type"], "public-key");
    EXPECT_EQ(response["response"]["publicKeyAlgorithm"], -7);
    // The credProps result appears because the request asked for it. A request without extensions
    // gets an empty object.
    EXPECT_EQ(response["response"]["clientExtensionResults"].dump(), R"({"credProps":{"rk":true}})");
    EXPECT_EQ(decoded_base64(response["response"]["clientDataJSON"]),
              R"({"type":"webauthn.create","challenge":"Y2hhbGxlbmdlLWNoYWxsZW5nZQ","origin":"https://login.example.com","crossOrigin":false})");
    // Just the fixed part: 32 bytes of hash, 1 of flags and 4 of counter. The flags byte at offset
    // 32 is 0x01 + 0x04 + 0x08 + 0x10 = 0x1d, without 0x40, the bit that would announce attested
    // credential data.
    EXPECT_EQ(decoded_base64(response["response"]["authenticatorData"]).size(), 37u);
    EXPECT_EQ(decoded_base64(response["response"]["authenticatorData"])[32], '\x1d');

    ASSERT_EQ(s.vault.host.passkey_questions.size(), 1u);
    const auto& question = s.vault.host.passkey_questions[0];
    EXPECT_EQ(question.kind, "create");
    // The relying party and the origin differ: a page on login.example.com may register for its
    // parent domain, and the user is shown both.
    EXPECT_EQ(question.relying_party, "example.com");
    EXPECT_EQ(question.origin, "https://login.example.com");
    EXPECT_EQ(question.username, "alice");
    EXPECT_EQ(question.timeout_ms, 30000u);
    EXPECT_EQ(s.vault.host.changes, 2);  // the pairing, then the passkey

    // Everything below is read from the reopened vault rather than the open one, so it holds only
    // if the change was really saved.
    const kdbxmill::Database saved = s.vault.reopened();
    // The title is made from the relying party, since the request brings none for a new entry.
    const std::string id = entry_id_titled(saved, "example.com (Passkey)");
    ASSERT_FALSE(id.empty());
    const kdbxmill::Entry& entry = saved.entries.at(kdbxmill::EntryId{*kdbxmill::Uuid::parse(id)});
    EXPECT_EQ(entry.get("UserName"), "alice");
    EXPECT_EQ(entry.get("URL"), "https://example.com");
    EXPECT_EQ(entry.icon, kdbxmill::IconId::built_in(13));
    // Without a group name in the request the entry goes directly into the root group.
    EXPECT_EQ(entry.parent, saved.root);
    const auto passkey = passkey::read_passkey(entry);
    ASSERT_TRUE(passkey);
    EXPECT_EQ(passkey->relying_party, "example.com");
    EXPECT_EQ(passkey->user_handle.view(), "user-1");
    // The id in the reply is the encoded form of the stored one. If the two differed, the site
    // would later ask for a credential the vault cannot find.
    EXPECT_EQ(std::string(passkey->credential_id.view()), decoded_base64(response["id"]));
}

// Each case spoils one part of a request that is otherwise valid, so the code can be traced to
// that part. Faults in the challenge give 32, in the user id 33, in the relying party 28, in the
// algorithms 29 and in the attachment 30.
TEST(PasskeyRegister, RequestFaultsAnswerTheirCodesBeforeAnyQuestion)
{
    struct Case {
        std::string_view options;
        int code;
    };
    // The 87 letters and the one in the closing piece make 88 base64 characters, or 66 bytes.
    // WebAuthn allows a user handle at most 64.
    const std::string long_id = std::string(R"({"user": {"id": ")") + std::string(87, 'A') + "A\"}}";  // 65 bytes
    // "com" is a suffix of the origin's host but also a public suffix, so it is refused like the
    // unrelated "other.com". The algorithms -7.5 and "-7" resemble the supported -7 but are not
    // integers, which leaves no usable entry in the list.
    const Case cases[] = {
        {R"({"challenge": "abcdefghijklmno"})", 32},  // 15 characters
        {R"({"challenge": "a challenge with spaces"})", 32},
        {R"({"user": {"id": ""}})", 33},
        {R"({"user": {"id": 5}})", 33},
        {R"({"user": {"id": "%%%"}})", 33},
        {long_id, 33},
        {R"({"rp": {"id": "com"}})", 28},
        {R"({"rp": {"id": "other.com"}})", 28},
        {R"({"pubKeyCredParams": [{"type": "public-key", "alg": -35}]})", 29},
        {R"({"pubKeyCredParams": [{"type": "public-key", "alg": -7.5}, {"type": "public-key", "alg": "-7"}]})", 29},
        {R"({"authenticatorSelection": {"authenticatorAttachment": "hybrid"}})", 30},
    };
    PasskeySession s;
    for (const Case& c : cases) {
        // These requests end before their question, so the prepared answers are not used up.
        // Clearing them keeps one case from leaving answers to the next.
        s.vault.host.create_answers.clear();
        EXPECT_EQ(passkey_error(s.register_passkey(new_entry, c.options)), c.code) << c.options;
    }
    EXPECT_TRUE(s.vault.host.passkey_questions.empty());
    EXPECT_EQ(passkey_titles(s.vault.reopened()), std::vector<std::string>{});
}

TEST(PasskeyRegister, ProtocolErrorsBeforeTheOriginIsAccepted)
{
    PasskeySession s;
    // An object without the needed members and a value that is not an object get the same code.
    EXPECT_EQ(protocol_error(s.call("passkeys-register", "{}")), "24");
    EXPECT_EQ(protocol_error(s.call("passkeys-register", R"("text")")), "24");
    const std::string options = R"({"challenge": "Y2hhbGxlbmdlLWNoYWxsZW5nZQ", "user": {"id": "dXNlci0x"}})";
    // An origin must be https and a bare host. A path, an empty query or fragment, a user name,
    // plain http and an empty text are each enough to refuse it.
    for (const std::string_view origin : {"https://example.com/login", "https://example.com/?", "https://example.com/#",
                                          "https://user@example.com", "http://example.com", ""})
        EXPECT_EQ(protocol_error(s.call("passkeys-register", options, origin)), "25") << origin;
    // This is a well-formed https origin, so it gets past 25. An IP address is not a domain a
    // relying party could have, and that gives 27.
    EXPECT_EQ(passkey_error(s.call("passkeys-register", options, "https://127.0.0.1")), 27);

    // A second session on the same host exchanges keys but does not pair. The message carries the
    // same options and an acceptable origin, so the missing pairing is what gives 8.
    testing::BrowserSession unpaired(s.vault.host);
    unpaired.exchange_keys();
    Json message(Json::value_t::object);
    message["publicKey"] = testing::json(options);
    message["origin"] = json_text(testing::passkey_origin);
    EXPECT_EQ(protocol_error(unpaired.call("passkeys-register", message)), "8");
}

TEST(PasskeyRegister, AlgorithmsAttachmentAndTimeOut)
{
    PasskeySession s;
    // Gives 0 when there is no inner reply. No algorithm expected below is 0, so such a failure
    // shows up as a mismatch.
    const auto algorithm_of = [](const testing::BrowserSession::Reply& reply) {
        return reply.inner ? (*reply.inner)["response"]["response"]["publicKeyAlgorithm"].get<int>() : 0;
    };
    // A null list and an empty one both fall back to -7, whereas a list holding only unsupported
    // algorithms is refused with 29.
    EXPECT_EQ(algorithm_of(s.register_passkey(new_entry, R"({"pubKeyCredParams": null})")), -7);
    EXPECT_EQ(algorithm_of(s.register_passkey(new_entry, R"({"pubKeyCredParams": []})")), -7);
    // The site's order decides: -257 comes first and is taken although -7 is supported too.
    EXPECT_EQ(algorithm_of(s.register_passkey(
                  new_entry, R"({"pubKeyCredParams": [{"type": "public-key", "alg": -257}, {"type": "public-key", "alg": -7}]})")),
              -257);
    // The first entry has a supported number but the wrong type, so it is skipped and -8 is used.
    EXPECT_EQ(algorithm_of(s.register_passkey(
                  new_entry, R"({"pubKeyCredParams": [{"type": "other", "alg": -7}, {"type": "public-key", "alg": -8}]})")),
              -8);
    const auto cross = s.register_passkey(new_entry, R"({"authenticatorSelection": {"authenticatorAttachment": "cross-platform"}})");
    EXPECT_EQ((*cross.inner)["response"]["authenticatorAttachment"], "cross-platform");
    // An empty attachment counts as not given and becomes "platform". An unknown word such as
    // "hybrid" is an error instead.
    const auto blank = s.register_passkey(new_entry, R"({"authenticatorSelection": {"authenticatorAttachment": ""}})");
    EXPECT_EQ((*blank.inner)["response"]["authenticatorAttachment"], "platform");
    EXPECT_EQ((*blank.inner)["response"]["response"]["clientExtensionResults"].dump(), "{}");

    // Drops the questions of the requests above, so that the list below holds one timeout for each
    // value tried.
    s.vault.host.passkey_questions.clear();
    // Declining stores nothing, yet the question has been asked by then and has recorded its
    // timeout.
    for (const std::string_view timeout : {"10", "1000000000", "45000.5", "45000", "-5", "0", "\"60000\""})
        s.register_passkey(declined, std::string(R"({"timeout": )") + std::string(timeout) + "}");
    std::vector<std::uint64_t> timeouts;
    for (const auto& question : s.vault.host.passkey_questions)
        timeouts.push_back(question.timeout_ms);
    // In the order of the requests: 10 is raised to 30000 and 1000000000 is lowered to 600000,
    // while 45000 lies between the two and is kept. A fraction, a negative number, zero and a
    // number in quotes all give 30000.
    EXPECT_EQ(timeouts, (std::vector<std::uint64_t>{30000, 600000, 30000, 45000, 30000, 30000, 30000}));
}

TEST(PasskeyRegister, ExcludedCredentialsOfTheRelyingPartyAnswer21BeforeTheQuestion)
{
    PasskeySession s;
    const auto first = s.register_passkey(new_entry);
    ASSERT_TRUE(first.inner);
    const WipingString& id_text = (*first.inner)["response"]["id"].get_ref<const WipingString&>();
    // The JSON value keeps its strings in a type of its own, so the characters are copied into a
    // std::string that can be joined into the next request.
    const std::string id(id_text.data(), id_text.size());
    const std::size_t asked = s.vault.host.passkey_questions.size();
    const std::string exclude = R"({"excludeCredentials": [{"type": "public-key", "id": ")" + id + "\"}]}";
    EXPECT_EQ(passkey_error(s.register_passkey(new_entry, exclude)), 21);
    // The unchanged count shows that the excluded credential was found before the user was asked
    // anything.
    EXPECT_EQ(s.vault.host.passkey_questions.size(), asked);
    // The same id stored for another relying party does not exclude.
    const std::string other_rp = R"({"rp": {"id": "login.example.com"}, "excludeCredentials": [{"id": ")" + id + "\"}]}";
    // login.example.com is the origin's own host and so a valid relying party, but the stored
    // passkey belongs to example.com.
    EXPECT_EQ(passkey_error(s.register_passkey(new_entry, other_rp)), -1);
}

TEST(PasskeyRegister, DeclinedCancelledOrNotOfferedAnswers22AndStoresNothing)
{
    PasskeySession s(with_alice_login());
    EXPECT_EQ(passkey_error(s.register_passkey(declined)), 22);
    // This entry exists, but it belongs to another user and was not offered. Choosing it is
    // treated like declining.
    EXPECT_EQ(passkey_error(s.register_passkey(entry_answer(entry_id_titled(s.vault.database(), "Other user")))), 22);
    EXPECT_EQ(passkey_error(s.register_passkey(entry_answer("not an id"))), 22);
    // Cancelling wins over the answer: the user chose a new entry, and still none may be made.
    s.vault.host.during_question = [&] { s.session.connection.cancelled()->store(true); };
    EXPECT_EQ(passkey_error(s.register_passkey(new_entry)), 22);
    s.session.connection.cancelled()->store(false);
    s.vault.host.during_question = {};
    EXPECT_EQ(passkey_titles(s.vault.reopened()), std::vector<std::string>{});
    // The one change is the pairing. A passkey stored and then taken back would have raised the
    // count.
    EXPECT_EQ(s.vault.host.changes, 1);
}

TEST(PasskeyRegister, TheCandidatesAreTheRelyingPartysLoginsOfTheUserName)
{
    PasskeySession s(with_alice_login());
    const std::string alice = entry_id_titled(s.vault.database(), "Example login");
    const auto reply = s.register_passkey(entry_answer(alice));
    ASSERT_EQ(passkey_error(reply), -1);
    // A reference into the recorded questions, valid only until another question is added. It is
    // read before the second request, and the later check looks the question up afresh.
    const auto& candidates = s.vault.host.passkey_questions.at(0).candidates;
    ASSERT_EQ(candidates.size(), 1u);
    // "Alice" matches the requested "alice" because case is ignored in user names. The final false
    // says that the entry has no passkey yet.
    EXPECT_EQ(candidates[0], (passkey::PasskeyCandidate{alice, "Example login", "Alice", false}));

    const kdbxmill::Database saved = s.vault.reopened();
    const kdbxmill::Entry& entry = saved.entries.at(kdbxmill::EntryId{*kdbxmill::Uuid::parse(alice)});
    EXPECT_TRUE(passkey::read_passkey(entry));
    // Adding the passkey keeps the entry's former state in its history, so the older version must
    // be there and must be without one.
    ASSERT_TRUE(entry.history);
    EXPECT_EQ(entry.history->size(), 1u);
    EXPECT_FALSE(passkey::read_passkey(entry.history->front()));
    // Asked again, the entry is offered as one that has a passkey; choosing it replaces it.
    ASSERT_EQ(passkey_error(s.register_passkey(entry_answer(alice))), -1);
    EXPECT_TRUE(s.vault.host.passkey_questions.at(1).candidates.at(0).has_passkey);
    // Replacing the passkey adds a second history item, so the replaced passkey is not lost.
    EXPECT_EQ(s.vault.reopened().entries.at(kdbxmill::EntryId{*kdbxmill::Uuid::parse(alice)}).history->size(), 2u);
}

TEST(PasskeyRegister, GroupNamesOfANewEntry)
{
    PasskeySession s;
    // A name of slashes alone has no usable parts, so the entry lands in the root group and no
    // group is made.
    ASSERT_EQ(passkey_error(s.register_passkey(new_entry, "{}", R"({"groupName": "///"})")), -1);
    ASSERT_EQ(passkey_error(s.register_passkey(new_entry, "{}", R"({"groupName": "Web/Passkeys"})")), -1);
    const kdbxmill::Database saved = s.vault.reopened();
    std::vector<std::string> places;
    for (const auto& [id, entry] : saved.entries) {
        std::string place;
        // Climbs from the entry's group towards the root and puts each name in front: "Passkeys"
        // first, then "Web/Passkeys". The loop stops at the root before its parent would be
        // dereferenced, so an entry directly in the root gives an empty place.
        for (auto group = saved.groups.find(entry.parent); group != saved.groups.end() && group->first != saved.root;
             group = saved.groups.find(*group->second.parent))
            place = group->second.name + (place.empty() ? "" : "/" + place);
        places.push_back(place);
    }
    std::ranges::sort(places);
    EXPECT_EQ(places, (std::vector<std::string>{"", "Web/Passkeys"}));
    // A path beyond the limits is refused: nothing is made.
    std::string deep = R"({"groupName": ")";
    // Makes a path of 33 nested groups.
    for (int k = 0; k < 33; ++k)
        deep += "g/";
    EXPECT_EQ(passkey_error(s.register_passkey(new_entry, "{}", deep + "\"}")), 31);
    // The number of groups is the same as before, so no first part of the refused path was left
    // behind.
    EXPECT_EQ(s.vault.reopened().groups.size(), saved.groups.size());
}

TEST(PasskeyRegister, AChosenEntryRecycledOrHiddenDuringTheQuestionGetsANewEntryInstead)
{
    for (const bool hide : {false, true}) {
        PasskeySession s(with_alice_login());
        const std::string alice = entry_id_titled(s.vault.database(), "Example login");
        // The chosen entry was a valid candidate when the question was asked, and stops being one
        // before the answer is handled.
        s.vault.host.during_question = [&] {
            std::lock_guard lock(s.vault.host.mutex);
            ASSERT_TRUE(vault::with_change(*s.vault.host.vault, [&](kdbxmill::Database& db) -> kdbxmill::Result<void, vault::VaultError> {
                const kdbxmill::EntryId id{*kdbxmill::Uuid::parse(alice)};
                if (hide) {
                    db.entries.at(id).custom_data["BrowserHideEntry"] = {kdbxmill::CustomDataValue::from_text("true"), std::nullopt};
                } else {
                    // The database has no recycle bin of its own here. A new group is declared to
                    // be the bin first, and moving the entry into it is what makes it recycled.
                    const kdbxmill::GroupId bin = db.root_group_mut().add_group().id();
                    db.meta.recycle_bin_uuid = bin;
                    (void)db.move_entry_unchecked(id, bin);
                }
                return {};
            }));
        };
        // Registration still succeeds, unlike a sign-in with an entry that has vanished, which
        // answers 31. The new passkey does not depend on the old entry and can be stored
        // elsewhere.
        ASSERT_EQ(passkey_error(s.register_passkey(entry_answer(alice))), -1) << hide;
        const kdbxmill::Database saved = s.vault.reopened();
        EXPECT_FALSE(passkey::read_passkey(saved.entries.at(kdbxmill::EntryId{*kdbxmill::Uuid::parse(alice)}))) << hide;
        const std::string added = entry_id_titled(saved, "example.com (Passkey)");
        ASSERT_FALSE(added.empty()) << hide;
        // The replacement goes to the root group and not to the group of the chosen entry, which
        // in one round is the bin.
        EXPECT_EQ(saved.entries.at(kdbxmill::EntryId{*kdbxmill::Uuid::parse(added)}).parent, saved.root);
    }
}

TEST(PasskeyRegister, ALockDuringTheQuestionAnswers1)
{
    PasskeySession s;
    // The answer asks for a new entry, which needs no earlier one, so the lock itself is what
    // gives error 1.
    s.vault.host.during_question = [&] { s.vault.host.lock_vault(); };
    EXPECT_EQ(passkey_error(s.register_passkey(new_entry)), 1);
}

}  // namespace
}  // namespace tarnwick::browser
