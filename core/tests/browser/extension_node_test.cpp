// The protocol against a client on tweetnacl 1.0.3 (npm, under Node), the library the extension
// seals with, written from the extension's own scripts: every envelope is sealed and opened by
// code that shares nothing with ours. The client's frames are handled here as the listener
// hands them to the request job.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "browser/frame.hpp"
#include "browser/request.hpp"
#include "support/browser_host_fixture.hpp"
#include "support/entry_fixture.hpp"
#include "support/extension_report.hpp"
#include "support/npm_package.hpp"
#include "support/piped_process.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::browser {
namespace {

// The exact package version asked of npm_package, which keeps the run independent of later
// releases.
constexpr std::string_view tweetnacl_version = "1.0.3";

// Runs the client with the scenario, answering its frames until it ends; its exit status.
int run_client(testing::BrowserVault& vault, const nlohmann::json& scenario, std::string& errors)
{
    // The client's log serves two ends: the tests print it when the run fails and read the
    // client's report from it when it succeeds.
    const std::filesystem::path log = vault.dir / "client.log";
    testing::PipedProcess client({"node", std::string(CORE_TEST_DATA) + "/browser/extension_client.js",
                                  testing::npm_package("tweetnacl", tweetnacl_version).string(), scenario.dump()},
                                 log);
    // One connection serves the whole run, because the exchanged keys and the association have to
    // carry over from one frame to the next.
    BrowserConnection connection;
    std::vector<std::uint8_t> buffer;
    while (true) {
        const auto bytes = client.read_some(std::chrono::seconds(20));
        // No bytes within 20 seconds and an empty read both end the loop; the exit status then
        // tells whether the client had finished.
        if (!bytes || bytes->empty())
            break;
        buffer.insert(buffer.end(), bytes->begin(), bytes->end());
        // One read may bring several frames or part of one. Complete frames are answered in turn,
        // and an unfinished rest stays in the buffer until the next read adds to it.
        while (auto frame = take_frame(buffer)) {
            if (!*frame)
                break;
            const std::string_view body(reinterpret_cast<const char*>((*frame)->data()), (*frame)->size());
            const std::optional<Json> request = read_json(body);
            // A frame that is not JSON ends the run with -1, and errors stays as the caller passed
            // it, since the log is read at the end.
            if (!request)
                return -1;
            const kdbxmill::SecretBytes reply = write_json(handle_browser_message(*request, connection, vault.host));
            if (!client.write(frame_of(reply.view())))
                return -1;
        }
    }
    // The client's input is closed before the wait, so a client still reading sees the end of its
    // input. If it does not exit in time, the status is -1.
    client.close_input();
    const std::optional<int> status = client.wait(std::chrono::seconds(20));
    errors = testing::read_text(log);
    return status.value_or(-1);
}

TEST(ExtensionNode, ATweetnaclClientPairsFetchesSavesAndLocks)
{
    kdbxmill::Database db = testing::browser_database(kdbxmill::system_clock());
    // The password holds quotes and letters outside ASCII, so a slip in JSON escaping or UTF-8 on
    // either side would show in the report.
    testing::add_entry(db, db.root, {{"Title", "bank"}, {"UserName", "ann"}, {"URL", "https://bank.com/"},
                                     testing::protected_field("Password", "pa\u00df \"w\u00f6rd\""),
                                     {"otp", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"}});
    testing::BrowserVault vault(std::move(db));
    vault.host.pairing_answers.push_back("node client");
    // The steps run in this order: the association needs the keys, the logins need the
    // association, and the last step asks for a password after the vault was locked.
    const nlohmann::json scenario = {
        {"url", "https://bank.com/login"},
        {"save", {{"url", "https://shop.example.com/cart?x=1"}, {"login", "bob"}, {"password", "n\u00e9w pw"}}},
        {"group", "Browser/Saved"},
        {"steps", {"change-public-keys", "get-databasehash", "associate", "test-associate", "get-logins", "get-totp",
                   "generate-password", "get-database-groups", "create-new-group", "set-login", "tampered",
                   "lock-database", "locked-generate-password"}},
    };
    std::string errors;
    ASSERT_EQ(run_client(vault, scenario, errors), 0) << errors;
    const nlohmann::json report = testing::extension_report(errors);
    EXPECT_EQ(report["associated"], "node client");
    // The raw string leaves the escapes to the JSON parser. The report gives the length of the
    // code, 6, since the code itself changes with time.
    EXPECT_EQ(report["logins"], nlohmann::json::parse(R"([{"name":"bank","login":"ann","password":"pa\u00df \"w\u00f6rd\"","totp":6}])"));
    EXPECT_EQ(report["totp"], 6);
    EXPECT_EQ(report["generated"], 20);
    EXPECT_EQ(report["root"], "Root");
    EXPECT_EQ(report["group"], "Saved");
    EXPECT_EQ(report["tampered"], "4");
    EXPECT_EQ(report["locked"], "1");
    EXPECT_EQ(vault.host.locks, 1);

    const kdbxmill::Database saved = vault.reopened();
    // The checks in the loop run when an entry with this title exists; without the flag a missing
    // entry would go unnoticed.
    bool found = false;
    for (const auto& [id, entry] : saved.entries)
        if (entry.get("Title") == "shop.example.com") {
            found = true;
            EXPECT_EQ(entry.get("UserName"), "bob");
            EXPECT_EQ(entry.get("Password"), "n\u00e9w pw");
            // The login was saved for an address ending in ?x=1; the stored URL keeps the path and
            // drops the query.
            EXPECT_EQ(entry.get("URL"), "https://shop.example.com/cart");
        }
    EXPECT_TRUE(found);
    EXPECT_TRUE(saved.meta.custom_data.contains("KPXC_BROWSER_node client"));
}

// The Node client registers a passkey and signs in with it; @simplewebauthn/server verifies both
// answers, and the sign-in leaves the file as the registration saved it.
TEST(ExtensionNode, APasskeyRegisteredThroughTheClientSignsInWithoutAWrite)
{
    testing::BrowserVault vault;
    vault.host.pairing_answers.push_back("node client");
    vault.host.create_answers.push_back({PasskeyCreateAnswer::New{}});
    std::string file_at_sign_in;
    // The hook also runs for the pairing and the registration, where it returns early. The entry
    // id does not exist before the registration, so the sign-in answer can be queued no sooner
    // than its question. The file is read at the same moment, after the registration's save and
    // before the sign-in completes.
    vault.host.during_question = [&] {
        const auto& questions = vault.host.passkey_questions;
        if (questions.empty() || questions.back().kind != "sign-in" || questions.back().candidates.empty())
            return;
        vault.host.sign_in_answers.push_back(questions.back().candidates.front().entry_id);
        file_at_sign_in = testing::read_text(vault.path());
    };
    const nlohmann::json scenario = {
        {"webauthn", testing::npm_package("@simplewebauthn/server", "14.0.3").string()},
        {"passkey",
         {{"origin", "https://login.example.com"},
          {"create", nlohmann::json::parse(R"({"challenge": "cmVnaXN0cmF0aW9uLWNoYWxsZW5nZQ",
              "rp": {"id": "example.com", "name": "Example"}, "user": {"id": "dXNlci0x", "name": "alice"},
              "pubKeyCredParams": [{"type": "public-key", "alg": -8}, {"type": "public-key", "alg": -7}],
              "timeout": 60000})")},
          {"get", nlohmann::json::parse(R"({"challenge": "c2lnbi1pbi1jaGFsbGVuZ2UtLS0", "rpId": "example.com"})")}}},
        {"steps", {"change-public-keys", "get-databasehash", "associate", "passkeys-register", "passkeys-get"}},
    };
    std::string errors;
    ASSERT_EQ(run_client(vault, scenario, errors), 0) << errors;
    const nlohmann::json report = testing::extension_report(errors);
    // The request offers algorithm -8 before -7, and the first one is used.
    EXPECT_EQ(report["registered"], -8);
    EXPECT_EQ(report["signed_in"], 0);
    // An empty text would mean that the hook never reached the sign-in question, so there would be
    // nothing to compare with.
    ASSERT_FALSE(file_at_sign_in.empty());
    EXPECT_EQ(testing::read_text(vault.path()), file_at_sign_in);
    ASSERT_EQ(vault.host.passkey_questions.size(), 2u);
    // The registration question carries the timeout given in the request's options.
    EXPECT_EQ(vault.host.passkey_questions[0].timeout_ms, 60000u);
}

}  // namespace
}  // namespace tarnwick::browser
