#pragma once
// The consent question as the prompt window's page reads it.

#include <nlohmann/json.hpp>

#include "ssh/agent/ssh_host.hpp"

namespace tarnwick::ssh {

// {"id", "peer": {"pid", "program", "started", "parent", "terminal": {"leader", "started",
// "shell", "device"} or null}, "title", "comment", "source", "timeout_ms", "route":
// {"destination", "through"} or null}; absent values are null.
nlohmann::ordered_json ssh_question_json(const SshQuestion& question);
nlohmann::ordered_json peer_json(const Peer& peer);

}  // namespace tarnwick::ssh
