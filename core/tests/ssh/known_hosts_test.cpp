#include "ssh/agent/known_hosts.hpp"

#include <gtest/gtest.h>

#include "ssh/keys/key_generation.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/public_line.hpp"

namespace tarnwick::ssh {
namespace {

struct HostKey {
    Bytes blob;
    std::string line;  // "ssh-ed25519 AAAA..."
};

HostKey host_key()
{
    kdbxmill::OsRandom random;
    const auto text = generate_ssh_key(SshKind::Ed25519, "", random);
    const auto key = load_private_key(text->bytes().span());
    return HostKey{public_blob(key->public_key), public_key_line(key->public_key, "")};
}

TEST(KnownHosts, EntriesNameTheirKeysByTheFirstPlainPattern)
{
    const HostKey a = host_key(), b = host_key(), c = host_key(), d = host_key(), e = host_key(), f = host_key();
    const std::string file = "# a comment line\n"
                             "\n"
                             "|1|c2FsdA==|aGFzaA== " + a.line + "\n" +
                             "@revoked revoked.example " + b.line + "\n" +
                             "*.example,!bad.example,[jump.example]:2222,other " + c.line + " comment\n" +
                             "broken line\n" +
                             "wild*,?x " + d.line + "\n" +
                             "late.example " + d.line + "   # trailing comment\r\n" +
                             "e.example,e2 " + e.line;
    const std::vector<std::string> names = known_host_names({a.blob, b.blob, c.blob, d.blob, e.blob, f.blob, {1, 2}},
                                                            file);
    EXPECT_EQ(names, (std::vector<std::string>{fingerprint_sha256(a.blob), fingerprint_sha256(b.blob),
                                               "[jump.example]:2222", "late.example", "e.example",
                                               fingerprint_sha256(f.blob), "an unreadable host key"}));
    EXPECT_EQ(known_host_names({a.blob}, std::nullopt), (std::vector<std::string>{fingerprint_sha256(a.blob)}));
    EXPECT_TRUE(known_host_names({}, file).empty());
}

}  // namespace
}  // namespace tarnwick::ssh
