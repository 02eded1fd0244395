#pragma once
// Public keys as text: the OpenSSH line that authorized_keys files hold (algorithm, base64 key
// blob, comment) and the SHA-256 fingerprint OpenSSH shows.

#include <string>
#include <string_view>

#include "ssh/keys/public_key.hpp"

namespace tarnwick::ssh {

// "ssh-ed25519 AAAA... comment"; without the last space when the comment is empty.
std::string public_key_line(const PublicKey& key, std::string_view comment);

// "SHA256:" and the unpadded base64 of the SHA-256 of the blob.
std::string fingerprint_sha256(ByteView blob);

struct PublicLine {
    PublicKey key;
    Bytes blob;
    std::string comment;  // empty when the line has none
};

// One line without options: the algorithm name, white space, the base64 blob, and optionally
// white space and a comment. The blob must decode to a key of the line's algorithm.
kdbxmill::Result<PublicLine, KeyError> parse_public_key_line(std::string_view line);

}  // namespace tarnwick::ssh
