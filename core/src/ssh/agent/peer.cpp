/*
 * Describes a client process from the stat files and exe links under the process file system.
 * build_peer first describes the client itself, then climbs through its parents to find a
 * pseudo-terminal session, and finally describes that session's leader. Processes can exit between
 * any two reads, so each step may come back empty and leaves only its own part of the result
 * absent.
 */
#include "ssh/agent/peer.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

#include "system/path_text.hpp"
#include "util/utf8.hpp"

namespace tarnwick::ssh {

namespace {

// Bounds the climb, so that a long or changing chain of parents cannot keep it going.
constexpr int max_walk = 32;

std::filesystem::path proc_path(const ProcFs& proc, std::string_view pid, std::string_view name)
{
    return proc.root / std::string(pid) / std::string(name);
}

std::optional<std::string> link_target(const std::filesystem::path& link)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (error)
        return std::nullopt;
    return target.native();
}

bool on_pseudo_terminal(std::int32_t tty_nr)
{
    // Bits 8 to 19 hold the major number, and the mask ignores its low three bits, so majors 136
    // to 143 all match. 0x8801 (major 136, minor 1) gives 0x8800, while 0x0401 (major 4) gives 0.
    return (tty_nr & 0xff800) == 0x8800;
}

std::optional<std::string> file_name_of(const std::string& path)
{
    const std::filesystem::path name = std::filesystem::path(path).filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return system::path_text(name);
}

// The terminal of the session found, or none when its leader is gone or unreadable.
std::optional<Terminal> session_terminal(std::int32_t session, const ProcFs& proc)
{
    if (session <= 0)
        return std::nullopt;
    // A session id is the process id of its leader, so the leader can be described like any other
    // process. Without a start time the instance could not be told from a later one with the same
    // id, so no terminal is reported.
    const PeerProcess leader = describe_peer(session, proc);
    if (!leader.started)
        return std::nullopt;
    Terminal terminal;
    terminal.leader = session;
    terminal.started = *leader.started;
    if (leader.program) {
        const std::size_t slash = leader.program->rfind('/');
        terminal.shell = slash == std::string::npos ? *leader.program : leader.program->substr(slash + 1);
    }
    const std::vector<std::string> fields = read_proc_stat(session, proc);
    if (fields.size() >= 5)
        if (const auto tty = parse_stat_int(fields, 4))
            terminal.device = pts_device(*tty);
    return terminal;
}

// Walks up from the client to the first process on a pseudo-terminal; its session id. Each step
// reads the child's parent again, so a process replaced meanwhile ends the walk.
std::optional<std::int32_t> terminal_session(std::int32_t pid, const ProcFs& proc)
{
    std::int32_t current = pid;
    std::optional<ProcessLinks> links = peer_terminal(pid, proc);
    for (int step = 0; links && step < max_walk; ++step) {
        if (links->on_pts)
            return links->session;
        // Parent 0 means there is none and 1 is the init process, so the climb has nothing further
        // to find.
        if (links->parent_pid < 2)
            return std::nullopt;
        const std::int32_t parent = links->parent_pid;
        const std::optional<ProcessLinks> parent_links = peer_terminal(parent, proc);
        // The child is read again after its parent. If the parent exited meanwhile, the child has
        // been given a new one, and the data just read may belong to an unrelated process that
        // took the old id.
        const std::optional<ProcessLinks> again = peer_terminal(current, proc);
        if (!parent_links || !again || again->parent_pid != parent)
            return std::nullopt;
        current = parent;
        links = parent_links;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> read_proc_stat(std::int32_t pid, const ProcFs& proc)
{
    std::ifstream file(proc_path(proc, std::to_string(pid), "stat"), std::ios::binary);
    if (!file)
        return {};
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may itself contain ")", as in "7 (a) b) S 1", so only the last one marks
    // its end; the fields then start with "S".
    const std::size_t close = text.rfind(')');
    if (file.bad() || !kdbxmill::is_valid_utf8(text) || close == std::string::npos)
        return {};
    std::istringstream rest(text.substr(close + 1));
    return std::vector<std::string>(std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>());
}

std::optional<std::int32_t> parse_stat_int(const std::vector<std::string>& fields, std::size_t index)
{
    if (index >= fields.size())
        return std::nullopt;
    std::string_view text = fields[index];
    // std::from_chars takes a minus sign but no plus, so the plus is removed here, and "+-5" has
    // to be refused separately.
    const bool plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    if (text.empty() || (plus && text.starts_with('-')))
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12x" parses as 12 but stops early, and is refused.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

PeerProcess describe_peer(std::int32_t pid, const ProcFs& proc)
{
    PeerProcess out;
    if (const auto program = link_target(proc_path(proc, std::to_string(pid), "exe")))
        out.program = system::lossy_text(*program);
    const std::vector<std::string> fields = read_proc_stat(pid, proc);
    // The start time is stat field 22, which is element 19 here, so at least 20 elements are
    // needed.
    if (fields.size() >= 20)
        out.started = fields[19];
    if (fields.size() >= 2)
        if (const auto parent = link_target(proc_path(proc, fields[1], "exe")))
            out.parent = file_name_of(*parent);
    return out;
}

std::optional<ProcessLinks> peer_terminal(std::int32_t pid, const ProcFs& proc)
{
    const std::vector<std::string> fields = read_proc_stat(pid, proc);
    const auto parent = parse_stat_int(fields, 1);
    const auto session = parse_stat_int(fields, 3);
    const auto tty = parse_stat_int(fields, 4);
    if (!parent || !session || !tty)
        return std::nullopt;
    return ProcessLinks{*parent, *session, on_pseudo_terminal(*tty)};
}

std::optional<std::string> pts_device(std::int32_t tty_nr)
{
    if (!on_pseudo_terminal(tty_nr))
        return std::nullopt;
    // Unsigned, so that the right shifts below bring in zeros and not copies of the sign bit.
    const std::uint32_t tty = static_cast<std::uint32_t>(tty_nr);
    const std::uint32_t major = (tty >> 8) & 0xfff;
    // The minor number is split: its low 8 bits are bits 0 to 7, the rest sits from bit 20 up and
    // moves down by 12.
    const std::uint32_t minor = (tty & 0xff) | ((tty >> 12) & 0xfff00);
    // Each major covers 256 terminals: 0x8902 is major 137, minor 2, hence "pts/258".
    return "pts/" + std::to_string((major - 136) * 256 + minor);
}

Peer build_peer(std::optional<std::int32_t> pid, const ProcFs& proc)
{
    Peer peer;
    if (!pid)
        return peer;
    peer.pid = pid;
    PeerProcess described = describe_peer(*pid, proc);
    peer.program = std::move(described.program);
    peer.started = std::move(described.started);
    peer.parent = std::move(described.parent);
    if (const auto session = terminal_session(*pid, proc))
        peer.terminal = session_terminal(*session, proc);
    return peer;
}

}  // namespace tarnwick::ssh
