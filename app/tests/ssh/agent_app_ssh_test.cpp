// The agent served by the application itself: its socket where the status says, keys of the open
// database listed by ssh-add, a signature by ssh-keygen after the SSH prompt window was allowed,
// a prompt that the lock routine ends, and the socket gone when the agent is switched off.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <thread>

#include "runtime/runtime.hpp"
#include "ssh/ssh_agent.hpp"
#include "support/open_vault_app.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"
#include "system/user_sockets.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::json;
using testing::OpenVaultApp;

class AppAgent : public ::testing::Test {
protected:
    // The order matters: the runtime directory is moved into the test's own directory before the
    // socket path is worked out from it, so no agent of the user's session is touched. The key is
    // then made through the application's own command. Only its public line goes to disk, as
    // key.pub, so a signature can come only from the agent.
    AppAgent()
    {
        const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
        // A variable that was not set is kept apart from an empty one, so that the destructor can
        // put back either state.
        saved_runtime_dir_ = runtime_dir ? std::optional<std::string>(runtime_dir) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", (app.dir / "run").c_str(), 1);
        socket = *system::agent_socket_path();
        const std::string root = *vault::VaultAccess(app.state().vault).read([](const vault::OpenVault& vault) {
            return vault.database().root.to_string();
        });
        const json args = {{"group", root},
                           {"new", {{"title", "Signing key"}}},
                           {"source", {{"kind", "generate"}, {"algorithm", "ed25519"}, {"comment", "app@test"}}}};
        entry = json::parse(app.answer("create_ssh_entry", args.dump())).get<std::string>();
        public_line = json::parse(app.answer("ssh_public", json{{"id", entry}}.dump()))["line"];
        tarnwick::testing::write_file(app.dir / "key.pub", public_line + "\n");
        tarnwick::testing::write_file(app.dir / "message", "signed by the application's agent\n");
    }
    // The agent is switched off while the application and the runtime still exist, as members are
    // destroyed only after this body, and the environment is restored once it has stopped.
    ~AppAgent() override
    {
        restart_ssh_agent(app.app, runtime, false);
        if (saved_runtime_dir_)
            ::setenv("XDG_RUNTIME_DIR", saved_runtime_dir_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    kdbxmill::testing::ProcessResult tool(const std::vector<std::string>& argv)
    {
        // The OpenSSH tools find their agent through SSH_AUTH_SOCK, so each tool run here talks to
        // the application's socket.
        return kdbxmill::testing::run_process(argv, "", {"SSH_AUTH_SOCK=" + socket.string()});
    }
    // Waits until the SSH prompt's window is there; its label.
    std::optional<std::string> prompt_window()
    {
        // A thousand rounds of 10 ms give the prompt about ten seconds to appear; after that the
        // caller gets nullopt.
        for (int i = 0; i < 1000; ++i) {
            for (const std::string& label : app.shell.windows())
                if (label.starts_with("prompt-ssh-"))
                    return label;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    OpenVaultApp app{tarnwick::testing::small_database("First")};
    // Declared after the application, so it is destroyed before it.
    runtime::Runtime runtime{2};
    std::filesystem::path socket;
    std::string entry;
    std::string public_line;

private:
    std::optional<std::string> saved_runtime_dir_;
};

TEST_F(AppAgent, SshAddListsTheKeyAndTheStatusNamesTheSocket)
{
    restart_ssh_agent(app.app, runtime, true);
    // The socket appears some time after the switch, so this polls for up to five seconds. Running
    // out of time is not reported here but shows in the tool's exit code.
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto listed = tool({"ssh-add", "-L"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, public_line + "\n");
    EXPECT_EQ(json::parse(app.answer("ssh_status"))["socket"], system::path_text(socket));

    restart_ssh_agent(app.app, runtime, false);
    // No polling on this side: the socket has to be gone by the time the call that switches the
    // agent off returns.
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_NE(tool({"ssh-add", "-L"}).exit_code, 0);
}

TEST_F(AppAgent, ASignatureIsMadeOnceThePromptIsAllowed)
{
    restart_ssh_agent(app.app, runtime, true);
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kdbxmill::testing::ProcessResult signed_;
    // ssh-keygen does not return until the agent has answered, and the agent waits for the prompt,
    // so the tool runs on a second thread while this one plays the user.
    std::thread signer([&] {
        signed_ = tool({"ssh-keygen", "-Y", "sign", "-n", "file", "-f", (app.dir / "key.pub").string(),
                        (app.dir / "message").string()});
    });
    const std::optional<std::string> label = prompt_window();
    ASSERT_TRUE(label);
    const json question = json::parse(app.call("prompt_question", "{}", *label).json);
    EXPECT_EQ(question["kind"], "ssh");
    EXPECT_EQ(question["question"]["title"], "Signing key");
    EXPECT_EQ(question["question"]["comment"], "app@test");
    // 120000 ms are the two minutes the question stays open.
    EXPECT_EQ(question["question"]["timeout_ms"], 120000);
    EXPECT_EQ(question["question"]["peer"]["program"], "/usr/bin/ssh-keygen");
    // An allow counts only a second after the prompt reported itself shown. The test's clock is
    // moved by that second, with no real waiting.
    app.call("prompt_ready", "{}", *label);
    app.clock.advance(std::chrono::seconds(1));
    app.call("ssh_answer", R"({"allow": true})", *label);
    // signed_ is written by the other thread, so it is read only after the join.
    signer.join();
    ASSERT_EQ(signed_.exit_code, 0) << signed_.err;
    // ssh-keygen left the signature beside the message as message.sig. check-novalidate checks it
    // against the message text without asking for a list of accepted signers.
    const auto checked = kdbxmill::testing::run_process(
        {"ssh-keygen", "-Y", "check-novalidate", "-n", "file", "-s", (app.dir / "message.sig").string()},
        tarnwick::testing::read_text(app.dir / "message"));
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
}

TEST_F(AppAgent, LockingEndsAnOpenPromptWithARefusal)
{
    restart_ssh_agent(app.app, runtime, true);
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kdbxmill::testing::ProcessResult signed_;
    std::thread signer([&] {
        signed_ = tool({"ssh-keygen", "-Y", "sign", "-n", "file", "-f", (app.dir / "key.pub").string(),
                        (app.dir / "message").string()});
    });
    const std::optional<std::string> label = prompt_window();
    ASSERT_TRUE(label);
    // Nobody answers the prompt in this test, so it is the lock that lets ssh-keygen finish, with
    // a failure.
    lock_vault(app.app, app.state());
    signer.join();
    EXPECT_NE(signed_.exit_code, 0);
    EXPECT_FALSE(app.shell.windows().contains(*label));
}

}  // namespace
}  // namespace tarnwick::app
