// The SSH commands through the dispatcher on a real database file: the status with the socket and
// the key rows, an entry's public key, new key entries from each source with their texts, the
// key-file dialog, and the SSH prompt's answer with the one-second rule.

#include "commands/ssh_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ssh/keys/key_generation.hpp"
#include "support/open_vault_app.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"
#include "system/user_sockets.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "vault/vault_access.hpp"
#include "windows/prompt_windows.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::json;
using testing::CallResult;
using testing::OpenVaultApp;

// Each test gets a fresh database that is already open, and the commands are called by name with
// JSON text, as arguments and results both pass through the dispatcher.
class SshCommands : public ::testing::Test {
protected:
    SshCommands() : app(tarnwick::testing::small_database("First")) {}

    std::string root_group()
    {
        // The read gives nothing when no vault is open, and the group is then an empty text.
        return vault::VaultAccess(app.state().vault)
            .read([](const vault::OpenVault& vault) { return vault.database().root.to_string(); })
            .value_or("");
    }
    // Without a group the entry goes to the root group. The whole result is returned, not just its
    // JSON, so that callers can check refusals too.
    CallResult create(const json& source, const json& fields = json::object(), std::optional<std::string> group = {})
    {
        const json args = {{"group", group.value_or(root_group())}, {"new", fields}, {"source", source}};
        return app.call("create_ssh_entry", args.dump());
    }
    static std::string generated_key()
    {
        // A real key is made on each call, so the pasted and file sources get a text that parses.
        // Its comment, pasted@here, is what later checks look for.
        kdbxmill::OsRandom random;
        return std::string(ssh::generate_ssh_key(ssh::SshKind::Ed25519, "pasted@here", random)->view());
    }

    OpenVaultApp app;
};

TEST_F(SshCommands, AGeneratedKeyEntryIsListedAndShown)
{
    // The passphrase field is given along with a generated key, yet the row below still reports
    // passphrase as false.
    const CallResult made = create({{"kind", "generate"}, {"algorithm", "ed25519"}, {"comment", "ann@laptop"}},
                                   {{"title", "Laptop key"}, {"passphrase", "not used"}});
    ASSERT_TRUE(made.ok) << made.error;
    const std::string id = json::parse(made.json);
    const json row = json::parse(app.answer("ssh_public", json{{"id", id}}.dump()));
    EXPECT_EQ(row["title"], "Laptop key");
    EXPECT_TRUE(row["line"].get<std::string>().starts_with("ssh-ed25519 "));
    EXPECT_TRUE(row["line"].get<std::string>().ends_with(" ann@laptop"));
    EXPECT_TRUE(row["fingerprint"].get<std::string>().starts_with("SHA256:"));
    EXPECT_TRUE(row["problem"].is_null());
    EXPECT_EQ(row["passphrase"], false);
    std::vector<std::string> keys;
    // Parsed a second time because plain json sorts its keys by name; ordered_json keeps them as
    // written, so the order of the fields can be checked too.
    const auto ordered = nlohmann::ordered_json::parse(app.answer("ssh_public", json{{"id", id}}.dump()));
    for (const auto& [key, value] : ordered.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "line", "fingerprint", "problem", "passphrase"}));

    const json status = json::parse(app.answer("ssh_status"));
    EXPECT_EQ(status["socket"], system::path_text(*system::agent_socket_path()));
    ASSERT_EQ(status["keys"].size(), 1u);
    // The status builds its row for the key with the same content as ssh_public gives for the
    // entry.
    EXPECT_EQ(status["keys"][0], row);
}

TEST_F(SshCommands, ArgumentsAndKeyTextsAreRefusedWithTheirTexts)
{
    // Kept to show at the end of the refusals that none of them wrote to the database file.
    const std::string before = app.file_bytes();
    struct Case {
        json source;
        std::string error;
    };
    // Each row has one thing wrong. In the second the private key is good, so the refusal is about
    // the public text. In the third the path was not chosen in a dialog, and that is what the
    // error names, although no such file was written either.
    const std::vector<Case> cases = {
        {{{"kind", "pasted"}, {"private", "not a key"}, {"public", ""}}, "not an OpenSSH or PEM private key"},
        {{{"kind", "pasted"}, {"private", generated_key()}, {"public", "no-pty ssh-ed25519 AAAA"}},
         "the public key is not a line as authorized_keys holds"},
        {{{"kind", "file"}, {"path", (app.dir / "id_never_picked").string()}}, "choose the file in the dialog"},
    };
    for (const Case& c : cases) {
        const CallResult refused = create(c.source);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error, c.error) << c.source.dump();
    }
    const CallResult odd_kind = create({{"kind", "stolen"}});
    EXPECT_FALSE(odd_kind.ok);
    // Only the part naming the unknown kind is compared, not the whole message.
    EXPECT_NE(odd_kind.error.find("unknown variant `stolen`"), std::string::npos) << odd_kind.error;
    const CallResult no_group = create({{"kind", "pasted"}, {"private", generated_key()}, {"public", ""}}, json::object(),
                                       "not a group");
    // The key itself is good here; the group text names no group, and that alone refuses the
    // entry.
    EXPECT_EQ(no_group.error, "not found");
    EXPECT_EQ(app.file_bytes(), before);

    lock_vault(app.app, app.state());
    // The group x exists nowhere, yet the error speaks of the lock and not of a missing group: the
    // locked vault is reported first.
    EXPECT_EQ(create({{"kind", "generate"}, {"algorithm", "ed25519"}, {"comment", ""}}, json::object(), "x").error,
              "the vault is locked");
    EXPECT_EQ(app.call("ssh_public", R"({"id": "x"})").error, "the vault is locked");
    // The status still answers while the vault is locked, with an empty key list in place of an
    // error.
    const json locked = json::parse(app.answer("ssh_status"));
    EXPECT_TRUE(locked["keys"].empty());
    EXPECT_EQ(app.call("ssh_launchctl").error, "only on the Mac");
}

TEST_F(SshCommands, APickedKeyFileBecomesAnEntryUnderItsOwnName)
{
    const auto key = app.dir / "work.key";
    tarnwick::testing::write_file(key, generated_key());
    // A scripted nullopt is a cancelled dialog, which the command answers with null and not with
    // an error.
    app.shell.answer_next_file_dialog(std::nullopt);
    EXPECT_EQ(app.answer("pick_ssh_key_file"), "null");
    app.shell.answer_next_file_dialog(key);
    const json picked = json::parse(app.answer("pick_ssh_key_file"));
    EXPECT_EQ(picked["path"], key.string());
    EXPECT_EQ(picked["name"], "work.key");
    EXPECT_EQ(picked["algorithm"], "ssh-ed25519");
    // SHA256: takes 7 characters. The 32-byte digest has 256 bits, which at 6 bits a character
    // need 43 in base64 without padding.
    EXPECT_EQ(picked["fingerprint"].get<std::string>().size(), 7u + 43u);
    EXPECT_EQ(picked["comment"], "pasted@here");
    EXPECT_EQ(picked["encrypted"], false);
    EXPECT_EQ(app.shell.file_dialogs().back().title, "Choose a private key");

    // The path is accepted because the dialog above returned it; the same source with an unpicked
    // path is refused.
    const CallResult made = create({{"kind", "file"}, {"path", key.string()}});
    ASSERT_TRUE(made.ok) << made.error;
    const json row = json::parse(app.answer("ssh_public", json{{"id", json::parse(made.json)}}.dump()));
    EXPECT_TRUE(row["line"].get<std::string>().ends_with(" pasted@here"));

    const auto big = app.dir / "big.key";
    // 1'048'577 bytes are one more than 1024 times 1024, so the file is just over 1 MiB.
    tarnwick::testing::write_file(big, std::string(1'048'577, 'k'));
    app.shell.answer_next_file_dialog(big);
    EXPECT_EQ(app.call("pick_ssh_key_file").error, big.string() + " is too large to be a private key");
    // A file refused for its size is not remembered as picked, so creating an entry from it fails
    // as if the dialog had never been used.
    EXPECT_EQ(create({{"kind", "file"}, {"path", big.string()}}).error, "choose the file in the dialog");
    const std::string first = *vault::VaultAccess(app.state().vault).read([](const vault::OpenVault& vault) {
        return tarnwick::testing::first_entry(vault.database()).to_string();
    });
    // An entry without SSH settings is no error: the answer is null.
    const CallResult no_settings = app.call("ssh_public", json{{"id", first}}.dump());
    EXPECT_EQ(no_settings.json, "null");
}

TEST_F(SshCommands, AnAllowCountsOnlyASecondAfterThePromptWasShown)
{
    AppState& state = app.state();
    auto [sender, receiver] = runtime::oneshot<PromptAnswer>();
    // The slot is filled by hand, with no host asking, so the receiver shows exactly what the
    // command sends on.
    state.prompt_reply.with([&](auto& slot) { slot = PromptReply{4, std::move(sender)}; });
    const std::string label = prompt_label(PromptKind::Ssh, 4);
    // Both prompts carry id 4 and differ in label and kind, so an answer sent from the passkey
    // window cannot be told apart by its id alone.
    state.prompts.with([&](PromptMap& prompts) {
        prompts.emplace(label, PendingPrompt{4, PromptKind::Ssh, json::object(), std::nullopt});
        prompts.emplace("prompt-4", PendingPrompt{4, PromptKind::Passkey, json::object(), std::nullopt});
    });
    EXPECT_EQ(app.call("prompt_ready", "{}", label).json, "null");
    app.clock.advance(std::chrono::milliseconds(500));
    // An allow that comes too early or from the wrong window gets the same null as one that
    // counts. The proof that it was dropped is the map, which still holds both prompts afterwards.
    EXPECT_EQ(app.call("ssh_answer", R"({"allow": true})", label).json, "null");
    EXPECT_EQ(app.call("ssh_answer", R"({"allow": true})", "prompt-4").json, "null");
    EXPECT_EQ(app.call("ssh_answer", R"({"allow": true})", "main").json, "null");
    EXPECT_EQ(state.prompts.with([](PromptMap& p) { return p.size(); }), 2u);
    // 500 ms and 500 ms make exactly one second since prompt_ready, and that is already enough.
    // The early allow did not restart the count.
    app.clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(app.call("ssh_answer", R"({"allow": true})", label).json, "null");
    // This would wait for as long as the sender sat unused in the slot, so it relies on the allow
    // above having been passed on.
    const auto answer = receiver.blocking_recv();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(std::holds_alternative<PromptAnswer::Ssh>(answer->value));
    EXPECT_TRUE(std::get<PromptAnswer::Ssh>(answer->value).allowed);
    // The answer that counted also took its prompt off the map, so it cannot be given twice.
    EXPECT_FALSE(state.prompts.with([&](PromptMap& p) { return p.contains(label); }));
}

}  // namespace
}  // namespace tarnwick::app
