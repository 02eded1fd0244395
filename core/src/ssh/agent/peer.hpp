#pragma once
// The SSH client behind a connection, described from the Linux process file system: its program,
// start time and parent, and the terminal session it runs in (the session leader's start time,
// shell and pseudo-terminal). Nothing here fails: what cannot be read stays absent.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/agent/ssh_host.hpp"

namespace tarnwick::ssh {

// Where the process file system is; tests point it at a folder of their own.
struct ProcFs {
    std::filesystem::path root = "/proc";
};

struct PeerProcess {
    std::optional<std::string> program, started, parent;
};

struct ProcessLinks {
    std::int32_t parent_pid = 0;  // stat field 4
    std::int32_t session = 0;     // stat field 6
    bool on_pts = false;          // stat field 7 names a pseudo-terminal (majors 136..143)
};

// The stat fields after the last ")" (which ends the command name, itself possibly holding
// spaces and parentheses), so that field n is element n - 3; empty when the file cannot be read
// as text or has no ")".
std::vector<std::string> read_proc_stat(std::int32_t pid, const ProcFs& proc = {});

// The element as a decimal i32 (an optional sign in front); none when it is missing, not a
// number or out of range.
std::optional<std::int32_t> parse_stat_int(const std::vector<std::string>& fields, std::size_t index);

PeerProcess describe_peer(std::int32_t pid, const ProcFs& proc = {});
std::optional<ProcessLinks> peer_terminal(std::int32_t pid, const ProcFs& proc = {});

// "pts/N" for a terminal number on a pseudo-terminal's major.
std::optional<std::string> pts_device(std::int32_t tty_nr);

Peer build_peer(std::optional<std::int32_t> pid, const ProcFs& proc = {});

}  // namespace tarnwick::ssh
