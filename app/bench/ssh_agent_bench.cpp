// The SSH agent of the application against OpenSSH's own ssh-agent, side by side in one run, on
// the 10,000-entry benchmark vault opened from its file with 50 SSH key entries among them:
// whole `ssh-add -l` processes, and signatures over the socket by a client whose consent is
// remembered, beside the reload of the entry's key that every signature does.
//
//     ssh_agent_bench [ssh-add runs] [signatures]     (defaults 50 and 200)

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/executor.hpp"
#include "bench_database.hpp"  // kdbxmill's benchmark database
#include "commands/path_guards.hpp"
#include "round_trip.hpp"
#include "runtime/runtime.hpp"
#include "ssh/agent/agent_handler.hpp"
#include "ssh/agent/peer.hpp"
#include "ssh/entries/entry_keys.hpp"
#include "ssh/entries/entry_signing.hpp"
#include "ssh/keeagent/keeagent_settings.hpp"
#include "ssh/keys/key_generation.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/public_line.hpp"
#include "ssh/ssh_agent.hpp"
#include "store/atomic_write.hpp"
#include "support/child_process.hpp"
#include "support/process.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"
#include "system/path_text.hpp"
#include "system/user_sockets.hpp"
#include "vault/vault_access.hpp"

// POSIX leaves this declaration to the program. It has to stand outside the unnamed namespace to
// mean the C library's variable, which timed_spawns copies.
extern char** environ;

namespace {

using namespace tarnwick;
using app::bench::Clock;
using nlohmann::json;

constexpr int key_entries = 50;

[[noreturn]] void die(const std::string& what)
{
    fmt::print(stderr, "ssh_agent_bench: {}\n", what);
    std::exit(1);
}

// One generated key in the two forms main needs: the private key text, written to a file for
// ssh-add, and the public blob, which names the key in a signing request and in an approval.
struct KeyFile {
    std::string text;
    ssh::Bytes blob;
};

// The benchmark vault with 50 Ed25519 key entries spread over its groups; their key texts.
std::vector<KeyFile> add_key_entries(kdbxmill::Database& db)
{
    // The root is left out, and the keys are dealt over the other groups in turn: with 20 groups,
    // key 23 goes to index 23 % 20 = 3, the fourth group.
    std::vector<kdbxmill::GroupId> groups;
    for (const auto& [id, group] : db.groups)
        if (id != db.root)
            groups.push_back(id);
    kdbxmill::OsRandom random;
    std::vector<KeyFile> keys;
    for (int n = 0; n < key_entries; ++n) {
        const kdbxmill::SecretText text =
            *ssh::generate_ssh_key(ssh::SshKind::Ed25519, fmt::format("key{}", n), random);
        const kdbxmill::EntryMut entry =
            kdbxmill::GroupMut(db, groups[static_cast<std::size_t>(n) % groups.size()]).add_entry();
        // main finds the first key's entry again by the title "SSH key 0", so the wording here and
        // there must stay the same.
        entry->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected(fmt::format("SSH key {}", n)));
        // The settings name the attachment that holds the key, so the name given here must equal
        // that of the attachment added next.
        entry.add_attachment("KeeAgent.settings",
                             kdbxmill::AttachmentData::make_plain(ssh::keeagent_settings_xml("id_ed25519")));
        // A clone is attached because the text is read twice more below.
        entry.add_attachment("id_ed25519", kdbxmill::AttachmentData::make_protected(text.bytes().clone()));
        // The keys are kept in the order of n, so keys[0] belongs to the entry titled "SSH key 0";
        // main relies on this for the approval and the signatures.
        keys.push_back(KeyFile{std::string(text.view()),
                               ssh::public_blob(ssh::load_private_key(text.bytes().span())->public_key)});
    }
    return keys;
}

// Returns a connected stream socket that the caller must close.
int connect_to(const std::filesystem::path& socket)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most one byte less than the array is copied, so the path
    // always ends in a null.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        die("cannot connect to " + socket.string());
    return fd;
}

// One request and its answer on an agent connection.
ssh::Bytes agent_round_trip(int fd, const ssh::Bytes& body)
{
    // On the wire a message is its length in four bytes followed by its body, which is the form
    // put_string writes.
    ssh::Bytes frame;
    ssh::put_string(frame, body);
    // MSG_NOSIGNAL turns a connection closed by the agent into an error return; without it SIGPIPE
    // would end the process before the message is printed.
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
        die("the agent went away");
    std::uint8_t header[4];
    // A stream may deliver fewer bytes than asked for; MSG_WAITALL blocks until all four are
    // there, so a smaller count means the connection ended or failed.
    if (::recv(fd, header, 4, MSG_WAITALL) != 4)
        die("no answer");
    // The length is big-endian: the bytes 0, 0, 1, 4 give 256 + 4 = 260. Each byte is widened to
    // 32 unsigned bits before its shift, as a plain one would become a signed int and could run
    // into the sign bit.
    ssh::Bytes answer(std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 | std::uint32_t(header[2]) << 8 |
                      header[3]);
    if (::recv(fd, answer.data(), answer.size(), MSG_WAITALL) != static_cast<ssize_t>(answer.size()))
        die("a short answer");
    return answer;
}

// A user's `ssh-add -l` is started by a small shell, not by a process holding a 10,000-entry
// vault: a fork of this one copies its page tables first, which costs more than the agent's whole
// answer. posix_spawn shares the memory until the exec, as a shell's fork of itself costs little.
std::vector<Clock::duration> timed_spawns(const std::vector<std::string>& argv, const std::string& socket, int runs)
{
    // The child gets this process's environment with any SSH_AUTH_SOCK taken out first. With two
    // such entries, a lookup would commonly find the earlier one and ssh-add would ask the user's
    // own agent.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("SSH_AUTH_SOCK="))
            environment.emplace_back(*e);
    environment.push_back("SSH_AUTH_SOCK=" + socket);
    std::vector<char*> env_ptrs;
    // Pointers are taken only once the vector is complete: a later push_back could move the
    // strings and leave the pointers dangling.
    for (auto& e : environment)
        env_ptrs.push_back(e.data());
    // The null pointer marks the end of the list for posix_spawnp, as it does for the arguments
    // below.
    env_ptrs.push_back(nullptr);
    // The arguments are copied because posix_spawnp takes pointers to non-const characters.
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    for (auto& a : args)
        arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input and output go to /dev/null, so the terminal's speed is not measured; standard error is
    // left open for ssh-add's own messages.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<Clock::duration> wall;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        pid_t pid = 0;
        // posix_spawnp returns an error number instead of setting -1, hence the comparison with 0.
        if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data()) != 0)
            die("cannot start " + args[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The sample covers the start of the process up to its being reaped; the status is judged
        // afterwards.
        wall.push_back(Clock::now() - start);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            die(args[0] + " failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    return wall;
}

// Unlike timed_spawns this goes through run_process, which hands back the error text for the
// message. main uses it only to load keys into OpenSSH's agent and drops the times.
std::vector<Clock::duration> timed_processes(const std::vector<std::string>& argv, const std::string& socket, int runs)
{
    std::vector<Clock::duration> wall;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const auto result = kdbxmill::testing::run_process(argv, "", {"SSH_AUTH_SOCK=" + socket});
        wall.push_back(Clock::now() - start);
        if (result.exit_code != 0)
            die(argv[0] + " failed: " + result.err);
    }
    return wall;
}

std::vector<Clock::duration> timed_signatures(const std::filesystem::path& socket, const ssh::Bytes& blob, int count)
{
    // The request is a type byte, the key blob and the data to sign, each of the two with its
    // length in front, then 32 bits of flags, here none. The data is 64 equal bytes, the same for
    // every signature.
    ssh::Bytes request{ssh::agent_message::sign_request};
    ssh::put_string(request, blob);
    ssh::put_string(request, ssh::Bytes(64, 0x5a));
    ssh::put_u32(request, 0);
    // One connection serves all the signatures, so connecting is in no sample.
    const int fd = connect_to(socket);
    std::vector<Clock::duration> wall;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const ssh::Bytes answer = agent_round_trip(fd, request);
        wall.push_back(Clock::now() - start);
        // The type byte is checked outside the measured time. An answer of length zero has no such
        // byte, so emptiness is tested first.
        if (answer.empty() || answer[0] != ssh::agent_message::sign_response)
            die("the signature was refused");
    }
    ::close(fd);
    return wall;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number. At least one run is kept because report reads the
    // middle element of the sorted times.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int signatures = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    // The runtime directory is changed right after this and before the runtime is made, since
    // setenv must not run while another thread may be reading the environment.
    tarnwick::testing::TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    runtime::Runtime runtime(2);
    app::RuntimeExecutor executor(runtime);
    app::testing::RecordingShell shell;
    app::AppHandle handle(shell, executor);
    (void)handle.states().manage(std::make_shared<app::AppState>(
        app::AppStateInputs{.config_path = dir / "config.toml", .sync_dir = dir / "sync"}));

    kdbxmill::Database db = kdbxmill::bench::build_database();
    // The key entries have to be added before the save below: the application sees only what is in
    // the file it opens.
    const std::vector<KeyFile> keys = add_key_entries(db);
    const std::filesystem::path vault = dir / "Bench.kdbx";
    std::vector<std::uint8_t> file;
    if (!db.save(file, kdbxmill::bench::bench_key()) || !store::write_atomic(vault, file))
        die("cannot write the vault");
    // The path is recorded as picked before vault_open is sent with it; a refused call would abort
    // the benchmark in round_trip.
    app::remember_picked_path(handle.state(), vault);
    (void)app::bench::round_trip(
        handle, "vault_open", json{{"path", system::path_text(vault)}, {"password", kdbxmill::bench::password}}.dump());
    app::restart_ssh_agent(handle, runtime, true);
    const std::filesystem::path ours = *system::agent_socket_path();
    // Waits for the socket file for at most 500 × 10 ms = 5 s. Running out of time is not reported
    // here; the first client that cannot connect ends the run. The wait for the other agent works
    // alike.
    for (int i = 0; i < 500 && !std::filesystem::exists(ours); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // OpenSSH's agent holding the same 50 keys.
    const std::filesystem::path theirs = dir / "openssh-agent.sock";
    // With -D ssh-agent stays in the foreground instead of forking away, so the process started
    // here is the agent itself.
    tarnwick::testing::ChildProcess peer({"ssh-agent", "-D", "-a", theirs.string()}, dir / "ssh-agent.log");
    for (int i = 0; i < 500 && !std::filesystem::exists(theirs); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (std::size_t n = 0; n < keys.size(); ++n) {
        const auto path = dir / fmt::format("id_{}", n);
        std::ofstream(path) << keys[n].text;
        // ssh-add refuses a private key file that others may read, so the mode is narrowed first.
        // The stream above is a temporary, closed at the end of its statement, so the file is
        // complete by now.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        timed_processes({"ssh-add", "-q", path.string()}, theirs.string(), 1);
    }

    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    // The nested finds locate the third space: from "0.52 0.58 0.59 1/467 12345" the first three
    // figures remain. If the file could not be read, the text is empty and so is what is printed.
    fmt::print("machine load (1, 5, 15 min): {}\n",
               load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1)));
    // Alternating, so that a change of the machine's load falls on both.
    std::vector<Clock::duration> ours_wall, theirs_wall;
    for (int i = 0; i < runs; ++i) {
        ours_wall.push_back(timed_spawns({"ssh-add", "-l"}, ours.string(), 1).front());
        theirs_wall.push_back(timed_spawns({"ssh-add", "-l"}, theirs.string(), 1).front());
    }
    app::bench::report("ssh-add -l, 50 keys in 10,000 entries (ours)", ours_wall);
    app::bench::report("ssh-add -l, the same 50 keys (OpenSSH ssh-agent)", theirs_wall);

    // This process is the client: its consent for the first key is remembered beforehand.
    const auto subject = ssh::approval_subject(ssh::build_peer(::getpid()));
    if (!subject)
        die("this process cannot be described");
    // The approval joins this process's description with keys[0] alone, which is why both
    // signature runs below connect from this process and ask for that key.
    handle.state().ssh_approvals->insert(ssh::Approval{subject->first, subject->second, keys[0].blob},
                                         handle.state().ssh_approvals->generation());
    app::bench::report("signature, remembered consent (ours)", timed_signatures(ours, keys[0].blob, signatures));
    app::bench::report("signature (OpenSSH ssh-agent)", timed_signatures(theirs, keys[0].blob, signatures));

    // What every signature does first: the entry's key taken from the vault and loaded again.
    const std::string entry_id = *vault::VaultAccess(handle.state().vault).read([&](const vault::OpenVault& open) {
        // An entry without a title compares unequal and is passed over. If none matches, the id
        // stays empty and the reload below ends the run.
        for (const auto& [id, entry] : open.database().entries)
            if (entry.get("Title") == std::optional<std::string_view>("SSH key 0"))
                return id.to_string();
        return std::string();
    });
    std::vector<Clock::duration> reloads;
    // Read once and shared by both loops below, so it is in none of their samples.
    const ssh::KeyFileEnvironment environment = ssh::KeyFileEnvironment::from_process();
    for (int i = 0; i < signatures; ++i) {
        const auto start = Clock::now();
        const auto text = *vault::VaultAccess(handle.state().vault).read([&](const vault::OpenVault& open) {
            return ssh::entry_key_text(open.database(), open.path(), entry_id, environment);
        });
        // Parsing the key text is half of what a reload costs, so this check stands before the
        // sample is taken.
        if (!text || !ssh::load_private_key(text->text.span()))
            die("the key did not load");
        reloads.push_back(Clock::now() - start);
    }
    app::bench::report("  the entry's key reloaded alone", reloads);
    // What every identities request and every signature does too: the database's key list.
    std::vector<Clock::duration> lists;
    for (int i = 0; i < signatures; ++i) {
        const auto start = Clock::now();
        // Only the number leaves the callback; the list itself is built and freed inside the read.
        const std::size_t listed = *vault::VaultAccess(handle.state().vault).read([&](const vault::OpenVault& open) {
            return ssh::database_ssh_keys(open.database(), open.path(), environment).size();
        });
        // The count must match exactly, so the benchmark database may hold no SSH keys besides
        // those added above.
        if (listed != keys.size())
            die("the key list lacks keys");
        lists.push_back(Clock::now() - start);
    }
    app::bench::report("  the database's key list walked alone (the index keeps it)", lists);
    // The agent is stopped while the handle and the runtime it was started with still exist; both
    // are destroyed when main returns.
    app::restart_ssh_agent(handle, runtime, false);
    return 0;
}
