// The agent's requests against a host of the test's own: identities, consent and remembered
// approvals, the prompt limit, session binds and the destination check.

#include "ssh/agent/agent_handler.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "ssh/keys/key_generation.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/signer.hpp"

namespace tarnwick::ssh {
namespace {

// A private key with its public blob, the form in which agent requests name a key.
struct KeyPair {
    SshPrivateKey key;
    Bytes blob;
};

// Generates the key as text and loads it back, so the tests sign with a key that went through the
// loader. The blob is taken before the key is moved into the pair.
KeyPair new_ed25519()
{
    kdbxmill::OsRandom random;
    const auto text = generate_ssh_key(SshKind::Ed25519, "", random);
    auto key = load_private_key(text->bytes().span());
    Bytes blob = public_blob(key->public_key);
    return KeyPair{std::move(*key), std::move(blob)};
}

// Plays the application behind the agent. An empty offered means a locked vault, which differs
// from an open one with an empty list. The recorded questions and signatures let a test tell a
// refusal before the prompt from one after it.
class FakeHost final : public SshHost {
public:
    std::optional<std::vector<AgentKey>> offered;
    // Plays the user, who consents unless a test puts another function here. The cancel flag is
    // passed in so that a test can raise it while the prompt is open.
    std::function<bool(const SshQuestion&, const CancelFlag&)> answer = [](const SshQuestion&, const CancelFlag&) {
        return true;
    };
    std::map<Bytes, std::string> host_names;

    // Guards the two records below, which requests on several threads add to. The other members
    // are set by the tests between requests.
    std::mutex mutex;
    std::vector<SshQuestion> questions;
    std::vector<std::string> signed_with;

    std::optional<std::vector<AgentKey>> keys() override { return offered; }
    bool vault_open() override { return offered.has_value(); }
    UnlockReceiver unlock_notify() override { return unlocks.subscribe(); }
    void show_window() override {}
    bool ask(const SshQuestion& question, const CancelFlag& cancel) override
    {
        {
            // The lock ends before answer is called. An answer may block until the test releases
            // it, and with the lock held the other prompts and question_count would block too.
            const std::lock_guard lock(mutex);
            questions.push_back(question);
        }
        return answer(question, cancel);
    }
    std::vector<std::string> known_hosts(const std::vector<Bytes>& host_keys) override
    {
        std::vector<std::string> names;
        // Gives one name per key in the order of the keys, so a caller can match them by position.
        for (const Bytes& key : host_keys)
            names.push_back(host_names.contains(key) ? host_names[key] : "unknown");
        return names;
    }
    // Returns the same three bytes for any key and data. A test therefore learns from the response
    // that signing was reached, and from the recorded id which entry was used.
    std::optional<Bytes> sign(std::string_view entry_id, ByteView, ByteView, std::uint32_t) override
    {
        const std::lock_guard lock(mutex);
        signed_with.emplace_back(entry_id);
        return Bytes{1, 2, 3};
    }
    std::size_t question_count()
    {
        const std::lock_guard lock(mutex);
        return questions.size();
    }

    // The first receiver is dropped at once; unlock_notify subscribes a new one for each caller.
    runtime::BroadcastSender<runtime::Signal> unlocks = runtime::broadcast<runtime::Signal>(4).first;
};

// The client is a child of the terminal session, with a pid one above the leader's. Its own start
// is fixed, so the start passed in is that of the leader.
Peer terminal_peer(std::int32_t leader, std::string started = "100")
{
    Peer peer;
    peer.pid = leader + 1;
    peer.started = "555";
    peer.terminal = Terminal{leader, std::move(started), "bash", "pts/3"};
    return peer;
}

Bytes sign_response(ByteView signature) { return encode_sign_response(signature); }

class AgentHandler : public ::testing::Test {
protected:
    AgentHandler()
    {
        host.offered = std::vector<AgentKey>{AgentKey{"entry-1", "Work", "ann@laptop", "attachment id_ed25519", user.blob}};
    }

    // The connection goes in by value and its new state comes back in the answer, so a test that
    // wants to continue a connection must pass on the returned one. The approvals belong to the
    // fixture and are shared by the calls of a test.
    AgentAnswer run(const SshRequest& request, const Peer& peer, AgentConnection connection = {})
    {
        return handle_agent_request(request, peer, std::move(connection), host, approvals);
    }
    SshRequest sign_request(Bytes data = {0xAA}, std::uint32_t flags = 0) const
    {
        return SshRequest{SshRequest::Sign{user.blob, std::move(data), flags}};
    }
    // Signs the session id with the host key, which makes the bind valid. A test gets an invalid
    // one by changing a field afterwards.
    static SshRequest bind_request(const KeyPair& host_key, const Bytes& session, bool forwarding)
    {
        const auto signature = sign_with_key(host_key.key, session, 0);
        return SshRequest{SshRequest::SessionBind{host_key.blob, session, *signature, forwarding}};
    }
    // Data shaped as a user-authentication request for the session.
    static Bytes userauth(const Bytes& session, std::uint8_t type = 50)
    {
        // Holds just the beginning of such a request: the session id, the message type and the
        // user name. 50 is the type of a user-authentication request in SSH, so another type turns
        // this into unrelated data.
        Bytes data;
        put_string(data, session);
        data.push_back(type);
        put_text(data, "ann");
        return data;
    }

    KeyPair user = new_ed25519();
    FakeHost host;
    SshApprovals approvals;
};

TEST_F(AgentHandler, IdentitiesListTheOfferedKeysOrNoneWhileLocked)
{
    const Bytes listed = run(SshRequest{SshRequest::RequestIdentities{}}, Peer{}).body;
    EXPECT_EQ(listed, encode_identities_answer({{user.blob, "ann@laptop"}}));
    host.offered.reset();
    // A locked vault gives an empty list, not a failure: the answer type 12 and then a four-byte
    // count of zero.
    EXPECT_EQ(run(SshRequest{SshRequest::RequestIdentities{}}, Peer{}).body, (Bytes{12, 0, 0, 0, 0}));
}

TEST_F(AgentHandler, AConsentIsRememberedForItsTerminalSessionUntilTheApprovalsAreCleared)
{
    const Peer first = terminal_peer(4000);
    EXPECT_EQ(run(sign_request(), first).body, sign_response(Bytes{1, 2, 3}));
    // The same terminal session asks again and gets its signature without a second question.
    EXPECT_EQ(run(sign_request(), first).body, sign_response(Bytes{1, 2, 3}));
    EXPECT_EQ(host.question_count(), 1u);
    ASSERT_EQ(host.signed_with, (std::vector<std::string>{"entry-1", "entry-1"}));

    const SshQuestion& question = host.questions.front();
    EXPECT_EQ(question.id, 0u);
    EXPECT_EQ(question.peer, first);
    EXPECT_EQ(question.title, "Work");
    EXPECT_EQ(question.comment, "ann@laptop");
    EXPECT_EQ(question.source, "attachment id_ed25519");
    EXPECT_EQ(question.timeout_ms, 120000u);
    EXPECT_FALSE(question.route);

    // A terminal session is known by its leader's id together with the leader's start. 4001 is
    // another leader, and 4000 started at 101 is a reused id, so each adds a question: 1 + 2 = 3.
    run(sign_request(), terminal_peer(4001));         // another terminal session
    run(sign_request(), terminal_peer(4000, "101"));  // the same leader id, another process
    EXPECT_EQ(host.question_count(), 3u);
    approvals.clear();
    run(sign_request(), first);
    EXPECT_EQ(host.question_count(), 4u);
    // Question ids count up from 0 and go on after a clear, so the fourth question has id 3.
    EXPECT_EQ(host.questions.back().id, 3u);
}

TEST_F(AgentHandler, ProcessesAreRememberedByIdAndStartAndUnknownClientsAreAskedEveryTime)
{
    // Without a terminal, the process itself is remembered by its pid and start.
    Peer process;
    process.pid = 77;
    process.started = "9000";
    run(sign_request(), process);
    run(sign_request(), process);
    EXPECT_EQ(host.question_count(), 1u);

    Peer unknown;
    // Without a start, a later process with the same pid could not be told apart, so nothing is
    // remembered and both requests are asked.
    unknown.pid = 78;  // no start time
    run(sign_request(), unknown);
    run(sign_request(), unknown);
    EXPECT_EQ(host.question_count(), 3u);
}

TEST_F(AgentHandler, RefusalsBeforeAnyQuestion)
{
    // A well-formed key that is not among those offered fails, and the question count checked
    // further down shows that the user was not bothered with it.
    const KeyPair other = new_ed25519();
    EXPECT_EQ(run(SshRequest{SshRequest::Sign{other.blob, {1}, 0}}, Peer{}).body, agent_failure());

    // Keys of kinds that cannot sign here, and RSA keys asked for SHA-1, are refused unasked.
    Bytes p521;
    put_text(p521, "ecdsa-sha2-nistp521");
    put_text(p521, "nistp521");
    put_string(p521, Bytes(133, 4));
    Bytes rsa = public_blob(PublicKey{RsaPublic{{1, 0, 1}, Bytes(256, 0xC3)}});
    // Both keys are offered, so the refusals below come from their kind or flags and not from
    // being unknown.
    host.offered->push_back(AgentKey{"entry-2", "", "", "", p521});
    host.offered->push_back(AgentKey{"entry-3", "", "", "", rsa});
    EXPECT_EQ(run(SshRequest{SshRequest::Sign{p521, {1}, 0}}, Peer{}).body, agent_failure());
    EXPECT_EQ(run(SshRequest{SshRequest::Sign{rsa, {1}, 0}}, Peer{}).body, agent_failure());
    EXPECT_EQ(host.question_count(), 0u);
    // The same RSA key with the SHA-256 flag does reach the user, which shows that the missing
    // flag caused the refusal above.
    run(SshRequest{SshRequest::Sign{rsa, {1}, rsa_sha2_256_flag}}, Peer{});
    EXPECT_EQ(host.question_count(), 1u);

    host.offered.reset();
    EXPECT_EQ(run(sign_request(), Peer{}).body, agent_failure());
}

TEST_F(AgentHandler, DeniedCancelledAndLateConsentsAreNotRemembered)
{
    const Peer peer = terminal_peer(10);
    host.answer = [](const SshQuestion&, const CancelFlag&) { return false; };
    EXPECT_EQ(run(sign_request(), peer).body, agent_failure());

    AgentConnection cancelled;
    // Raises the flag during the prompt and then consents all the same. Cancelling has to win over
    // the consent, so no signature is made.
    host.answer = [](const SshQuestion&, const CancelFlag& cancel) {
        cancel->store(true);
        return true;
    };
    // The raised flag belongs to this connection; the runs below start with a new one.
    EXPECT_EQ(run(sign_request(), peer, cancelled).body, agent_failure());

    // Cleared while the prompt was open: this signature is made, the consent forgotten.
    host.answer = [this](const SshQuestion&, const CancelFlag&) {
        approvals.clear();
        return true;
    };
    EXPECT_EQ(run(sign_request(), peer).body, sign_response(Bytes{1, 2, 3}));
    host.answer = [](const SshQuestion&, const CancelFlag&) { return true; };
    // Has to ask again because the approvals were cleared during the last prompt. That makes four
    // runs with four questions, and signatures from the last two alone.
    run(sign_request(), peer);
    EXPECT_EQ(host.question_count(), 4u);
    EXPECT_TRUE(host.signed_with.size() == 2);
}

TEST_F(AgentHandler, AFourthConcurrentPromptIsRefusedAtOnce)
{
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool release = false;
    // Each prompt reports that it is open and then holds until the test releases it, so three are
    // open at the same time.
    host.answer = [&](const SshQuestion&, const CancelFlag&) {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return true;
    };
    std::vector<std::jthread> clients;
    // Sized before the threads start, so each writes its own element and the vector does not move
    // under them.
    std::vector<Bytes> answers(3);
    for (int i = 0; i < 3; ++i)
        clients.emplace_back([&, i] { answers[i] = run(sign_request(), terminal_peer(100 + i)).body; });
    {
        // Waits for the three prompts to be open. A request made earlier could take a free slot on
        // this thread and then wait for a release that this thread alone can give.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return waiting == 3; });
    }
    EXPECT_EQ(run(sign_request(), terminal_peer(200)).body, agent_failure());
    // The refused request did not reach the user, so the count stays at three.
    EXPECT_EQ(host.question_count(), 3u);
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Joins the clients, so their answers are complete before they are compared.
    clients.clear();
    for (const Bytes& answer : answers)
        EXPECT_EQ(answer, sign_response(Bytes{1, 2, 3}));
    // The refused peer was not remembered, so it is asked now. Its prompt returns at once because
    // release stays true.
    run(sign_request(), terminal_peer(200));  // the slots are free again
    EXPECT_EQ(host.question_count(), 4u);
}

TEST_F(AgentHandler, SessionBindsAreCheckedKeptAndLimited)
{
    const KeyPair server = new_ed25519();
    AgentConnection connection;
    const Bytes session(32, 7);
    AgentAnswer bound = run(bind_request(server, session, true), Peer{}, connection);
    EXPECT_EQ(bound.body, agent_success());
    ASSERT_EQ(bound.connection.bindings.size(), 1u);
    // Continues from the state that holds the bind; the refused state below is kept apart from it.
    connection = bound.connection;

    // A bind whose signature is over something else is refused, and signing ends for good.
    SshRequest forged = bind_request(server, Bytes(32, 8), true);
    // The signature covers a session of eights while the request now names one of nines, so the
    // check fails.
    std::get<SshRequest::SessionBind>(forged.value).session_id = Bytes(32, 9);
    AgentAnswer refused = run(forged, Peer{}, connection);
    EXPECT_EQ(refused.body, agent_failure());
    EXPECT_TRUE(refused.connection.signing_refused);
    EXPECT_EQ(run(sign_request(), Peer{}, refused.connection).body, agent_failure());
    // Just signing has ended on this connection; identities are still listed, with answer type 12.
    EXPECT_EQ(run(SshRequest{SshRequest::RequestIdentities{}}, Peer{}, refused.connection).body[0], 12);
    // The bind already held still answers success.
    EXPECT_EQ(run(bind_request(server, session, true), Peer{}, refused.connection).body, agent_success());

    // Starts from the connection before the forged bind. Sessions filled with 101 to 115 add 15
    // binds to the one held and reach the limit of 16. Each result feeds the next call, because
    // the binds gather in the returned connection.
    for (std::uint8_t i = 1; i < 16; ++i)
        connection = run(bind_request(server, Bytes(32, static_cast<std::uint8_t>(100 + i)), true), Peer{}, connection)
                         .connection;
    ASSERT_EQ(connection.bindings.size(), 16u);
    // Repeating a held bind adds nothing, so it succeeds even at the limit. A new session would be
    // the seventeenth: it is refused and ends signing, while the 16 stay.
    EXPECT_EQ(run(bind_request(server, session, true), Peer{}, connection).body, agent_success());
    const AgentAnswer seventeenth = run(bind_request(server, Bytes(32, 1), true), Peer{}, connection);
    EXPECT_EQ(seventeenth.body, agent_failure());
    EXPECT_TRUE(seventeenth.connection.signing_refused);
    EXPECT_EQ(seventeenth.connection.bindings.size(), 16u);
}

TEST_F(AgentHandler, AfterTheDestinationBindNoBindIsTakenAndSignaturesKeepToItsSession)
{
    const KeyPair server = new_ed25519();
    const Bytes session(32, 1);
    // A bind without forwarding marks the destination, the end of the path.
    AgentConnection connection = run(bind_request(server, session, false), Peer{}, {}).connection;
    ASSERT_EQ(connection.bindings.size(), 1u);

    // The data names session 2 while the destination is bound to session 1, so it is refused
    // without a question.
    EXPECT_EQ(run(sign_request(userauth(Bytes(32, 2))), Peer{}, connection).body, agent_failure());
    EXPECT_EQ(host.question_count(), 0u);
    EXPECT_EQ(run(sign_request(userauth(session)), Peer{}, connection).body, sign_response(Bytes{1, 2, 3}));
    // Data that is no user-authentication request is not held to the session.
    EXPECT_EQ(run(sign_request(userauth(Bytes(32, 2), 51)), Peer{}, connection).body, sign_response(Bytes{1, 2, 3}));
    // An empty peer has no start, so its consent is not remembered and both signatures were asked
    // for.
    EXPECT_EQ(host.question_count(), 2u);
    EXPECT_FALSE(host.questions.front().route);  // a direct connection

    // Any further bind is refused and ends signing, even for the session that was accepted a
    // moment ago.
    const AgentAnswer late = run(bind_request(server, Bytes(32, 3), false), Peer{}, connection);
    EXPECT_EQ(late.body, agent_failure());
    EXPECT_EQ(run(sign_request(userauth(session)), Peer{}, late.connection).body, agent_failure());
}

TEST_F(AgentHandler, AForwardedSignatureNamesItsHopsAndDestination)
{
    const KeyPair jump = new_ed25519();
    const KeyPair target = new_ed25519();
    host.host_names[jump.blob] = "jump.example";
    host.host_names[target.blob] = "[target.example]:2222";
    const Bytes target_session(32, 5);
    // The order of the binds is the path: the forwarding bind of the jump host comes first and
    // makes it a hop, and the target's bind without forwarding makes it the destination.
    AgentConnection connection = run(bind_request(jump, Bytes(32, 4), true), Peer{}, {}).connection;
    connection = run(bind_request(target, target_session, false), Peer{}, connection).connection;
    ASSERT_EQ(connection.bindings.size(), 2u);

    run(sign_request(userauth(target_session)), Peer{}, connection);
    ASSERT_EQ(host.question_count(), 1u);
    // The route holds names and not keys, as looked up from the host by the keys of the binds.
    EXPECT_EQ(host.questions[0].route, (Route{"[target.example]:2222", {"jump.example"}}));

    // With a forwarding bind alone, the hop is known but the destination is not, so the question
    // carries a route without one.
    AgentConnection forwarding_only = run(bind_request(jump, Bytes(32, 4), true), Peer{}, {}).connection;
    run(sign_request({0x01}), Peer{}, forwarding_only);
    EXPECT_EQ(host.questions[1].route, (Route{std::nullopt, {"jump.example"}}));
}

TEST(AgentMessages, RequestsDecodeOrCloseTheConnection)
{
    // Bytes after the type of an identities request are ignored.
    EXPECT_TRUE(std::holds_alternative<SshRequest::RequestIdentities>(decode_agent_request(Bytes{11, 9, 9})->value));
    Bytes sign{13};
    put_string(sign, Bytes{1, 2});
    put_string(sign, Bytes{3});
    put_u32(sign, 6);
    sign.push_back(0xFF);  // ignored
    const auto decoded = decode_agent_request(sign);
    ASSERT_TRUE(decoded);
    const auto& s = std::get<SshRequest::Sign>(decoded->value);
    EXPECT_EQ(s.key_blob, (Bytes{1, 2}));
    EXPECT_EQ(s.data, (Bytes{3}));
    EXPECT_EQ(s.flags, 6u);
    // Each prefix that cuts into a field is refused. The loop stops before the length that drops
    // just the ignored last byte, because that is still a whole message.
    for (std::size_t cut = 1; cut < sign.size() - 1; ++cut)
        EXPECT_FALSE(decode_agent_request(ByteView(sign).first(cut))) << cut;

    Bytes bind{27};
    put_text(bind, "session-bind@openssh.com");
    put_string(bind, Bytes{1});
    put_string(bind, Bytes{2});
    put_string(bind, Bytes{3});
    // In the SSH encoding a boolean is true for any value but zero, so 4 counts as forwarding.
    bind.push_back(4);
    const auto bound = decode_agent_request(bind);
    ASSERT_TRUE(bound);
    EXPECT_TRUE(std::get<SshRequest::SessionBind>(bound->value).forwarding);
    EXPECT_FALSE(decode_agent_request(ByteView(bind).first(bind.size() - 1)));
    // An extension whose name cannot be read gives no request at all, unlike one with an unknown
    // name, which becomes Other below.
    EXPECT_FALSE(decode_agent_request(Bytes{27, 0, 0}));

    Bytes other_extension{27};
    put_text(other_extension, "user@example.com");
    EXPECT_EQ(std::get<SshRequest::Other>(decode_agent_request(other_extension)->value).type, 27);
    EXPECT_EQ(std::get<SshRequest::Other>(decode_agent_request(Bytes{17})->value).type, 17);
}

TEST_F(AgentHandler, OtherRequestsAreAnsweredWithFailure)
{
    // A request of these types is answered and not dropped, so the client can go on. 27 stands
    // here for an extension that is not a session bind.
    for (const std::uint8_t type : {17, 18, 19, 22, 27, 0, 255})
        EXPECT_EQ(run(SshRequest{SshRequest::Other{type}}, Peer{}).body, agent_failure());
}

}  // namespace
}  // namespace tarnwick::ssh
