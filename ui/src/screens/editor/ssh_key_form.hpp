#pragma once
// The new-SSH-key dialog's pure side: where the key comes from, the form apart from its secrets,
// the key kinds offered, and the request Save sends.
#include "logic/decode.hpp"
#include "logic/outcome.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::ui {

enum class SshSource { Generate = 0, Paste = 1, File = 2 };

// A private-key file the user chose, as the back end read it.
struct SshKeyFile {
    std::string path, name, algorithm, fingerprint, comment;
    bool encrypted = false;
    bool operator==(const SshKeyFile&) const = default;
};
void decode_value(const Json& j, SshKeyFile& out, std::string_view path, DecodeError& err);

struct SshKind {
    std::string_view value, text;
};
// The kinds a generated key may have, in the order offered; the first is the start value.
inline constexpr std::array<SshKind, 3> ssh_kinds{{
    {"ecdsa-p384", "ECDSA P-384"},
    {"ed25519", "Ed25519"},
    {"rsa4096", "RSA 4096"},
}};
bool is_ssh_kind(std::string_view value);

struct SshForm {
    std::string title, notes, comment, public_key;
    std::optional<SshKeyFile> file;
    SshSource source = SshSource::Generate;
    std::string kind = std::string(ssh_kinds[0].value);
    bool operator==(const SshForm&) const = default;
};

// The two argument records of the entry's creation; both may carry a secret and are wiped when
// the request goes.
struct SshRequest {
    Json entry;   // title, notes, passphrase
    Json source;  // tagged by "kind"
    SshRequest() = default;
    SshRequest(Json e, Json s) : entry(std::move(e)), source(std::move(s)) {}
    SshRequest(SshRequest&&) = default;
    SshRequest& operator=(SshRequest&&) = default;
    ~SshRequest();
};

// The request for the form and the two secret inputs' texts, or the first refusal.
Outcome<SshRequest> to_request(const SshForm& form, std::string_view private_key, std::string_view passphrase);

}  // namespace tarnwick::ui
