/*
 * Wraps ssh-keygen for tests and builds the binary SSHSIG structures by hand, so that signatures
 * can be checked against OpenSSH. The put_ helpers append fields in SSH wire format to a byte
 * vector. Two layouts are made from them: the data a signature covers, which holds the message's
 * hash, and the signature file's blob, which holds the key and the signature instead. Namespace
 * and hash name have to agree in both.
 */
#include "support/openssh_tools.hpp"

#include <botan/hash.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace tarnwick::testing {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Big-endian, highest byte first: 0x01020304 is appended as 01 02 03 04.
void put_u32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A length in four bytes, then the bytes themselves: "abc" becomes 00 00 00 03 61 62 63.
void put_string(Bytes& out, std::span<const std::uint8_t> bytes)
{
    put_u32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_text(Bytes& out, std::string_view text)
{
    put_string(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The magic is written without a length in front, unlike the text fields after it.
void put_magic(Bytes& out)
{
    constexpr std::string_view magic = "SSHSIG";
    out.insert(out.end(), magic.begin(), magic.end());
}

}  // namespace

std::string run_tool(const std::vector<std::string>& argv, const std::string& input)
{
    const kdbxmill::testing::ProcessResult result = kdbxmill::testing::run_process(argv, input);
    if (result.exit_code != 0) {
        std::string line;
        for (const std::string& arg : argv)
            line += arg + " ";
        // The failure is not fatal: the test goes on and the caller still gets whatever was
        // printed to standard output.
        ADD_FAILURE() << line << "exited " << result.exit_code << ": " << result.err << result.out;
    }
    return result.out;
}

std::filesystem::path make_ssh_key(const std::filesystem::path& path, std::string_view type,
                                   std::string_view passphrase, std::string_view comment,
                                   const std::vector<std::string>& extra)
{
    // Giving -N even for an empty passphrase keeps ssh-keygen from prompting. The path should be
    // unused, as ssh-keygen asks before it overwrites a key.
    std::vector<std::string> argv{"ssh-keygen", "-q",         "-t", std::string(type), "-N", std::string(passphrase),
                                  "-C",         std::string(comment), "-f", path.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    run_tool(argv);
    return path;
}

std::string keygen_public_line(const std::filesystem::path& key, std::string_view passphrase)
{
    std::string out = run_tool({"ssh-keygen", "-y", "-P", std::string(passphrase), "-f", key.string()});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    // "type base64" and, for some versions, " comment": keep the first two words.
    const std::size_t first = out.find(' ');
    // For "ssh-ed25519 AAAA me@host" the spaces are at 11 and 16, so the first 16 characters are
    // kept. With fewer than two spaces the whole line is returned.
    const std::size_t second = first == std::string::npos ? first : out.find(' ', first + 1);
    return second == std::string::npos ? out : out.substr(0, second);
}

std::vector<std::uint8_t> sshsig_signed_data(std::string_view message, std::string_view ssh_namespace)
{
    const auto hash = Botan::HashFunction::create_or_throw("SHA-512");
    hash->update(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    const auto digest = hash->final();
    Bytes out;
    put_magic(out);
    put_text(out, ssh_namespace);
    put_text(out, "");
    put_text(out, "sha512");
    put_string(out, digest);
    return out;
}

bool sshsig_verifies(const std::filesystem::path& dir, std::span<const std::uint8_t> public_blob,
                     std::span<const std::uint8_t> signature_blob, std::string_view message,
                     std::string_view ssh_namespace)
{
    Bytes blob;
    put_magic(blob);
    // The format version stands only in the file's blob; the signed data has none.
    put_u32(blob, 1);
    put_string(blob, public_blob);
    put_text(blob, ssh_namespace);
    put_text(blob, "");
    put_text(blob, "sha512");
    put_string(blob, signature_blob);
    const std::string base64 = kdbxmill::base64_encode(blob);
    std::string armored = "-----BEGIN SSH SIGNATURE-----\n";
    // Lines of at most 70 characters: a text of 150 gives lines of 70, 70 and 10.
    for (std::size_t at = 0; at < base64.size(); at += 70)
        armored += base64.substr(at, 70) + "\n";
    armored += "-----END SSH SIGNATURE-----\n";
    const std::filesystem::path signature = dir / "message.sig";
    write_file(signature, armored);
    // check-novalidate checks the signature without asking whose key it is, and reads the message
    // from standard input. A refusal is an expected answer here, so run_process is used and not
    // run_tool, which would fail the test.
    const kdbxmill::testing::ProcessResult result = kdbxmill::testing::run_process(
        {"ssh-keygen", "-Y", "check-novalidate", "-n", std::string(ssh_namespace), "-s", signature.string()},
        std::string(message));
    return result.exit_code == 0;
}

}  // namespace tarnwick::testing
