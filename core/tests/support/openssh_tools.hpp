#pragma once
// OpenSSH's own tools as the tests' oracles: ssh-keygen makes key fixtures in every format and
// cipher, prints public keys and fingerprints, and checks signatures in its SSHSIG form.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

// Runs the program; adds a test failure showing its output when it does not exit 0. Answers its
// standard output.
std::string run_tool(const std::vector<std::string>& argv, const std::string& input = {});

// ssh-keygen -q -t <type> -N <passphrase> -C <comment> -f <path> plus the extra arguments
// (-b bits, -Z cipher, -m PEM, -a rounds). Answers the key file's path.
std::filesystem::path make_ssh_key(const std::filesystem::path& path, std::string_view type,
                                   std::string_view passphrase, std::string_view comment,
                                   const std::vector<std::string>& extra = {});

// "type base64" of ssh-keygen -y for the key file (its comment left off).
std::string keygen_public_line(const std::filesystem::path& key, std::string_view passphrase = "");

// The bytes ssh-keygen's SSHSIG signatures sign for the message in the namespace (SHA-512).
std::vector<std::uint8_t> sshsig_signed_data(std::string_view message, std::string_view ssh_namespace);

// Whether `ssh-keygen -Y check-novalidate` accepts the signature blob by the key (its public
// blob) over the message, wrapped as an SSHSIG signature file in `dir`.
bool sshsig_verifies(const std::filesystem::path& dir, std::span<const std::uint8_t> public_blob,
                     std::span<const std::uint8_t> signature_blob, std::string_view message,
                     std::string_view ssh_namespace);

}  // namespace tarnwick::testing
