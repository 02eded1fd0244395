// The checks of passkey requests: origins, challenges, effective domains and relying parties.

#include <gtest/gtest.h>

#include "passkey/public_suffix.hpp"
#include "passkey/request_checks.hpp"

namespace tarnwick::passkey {
namespace {

TEST(PasskeyRequestChecksTest, OriginsAcceptedWithTheirSerializationAndHost)
{
    struct Case {
        std::string_view text;
        std::optional<std::string_view> origin, host;
    };
    const Case cases[] = {
        {"https://example.com/", "https://example.com", "example.com"},
        {"https://example.com", "https://example.com", "example.com"},
        {"https://EXAMPLE.com:443", "https://example.com", "example.com"},
        {"https://example.com:8443/", "https://example.com:8443", "example.com"},
        {"http://localhost:8080", "http://localhost:8080", "localhost"},
        {"http://app.localhost", "http://app.localhost", "app.localhost"},
        {"https://127.0.0.1", "https://127.0.0.1", "127.0.0.1"},
        {"https://[::1]/", "https://[::1]", "[::1]"},
        {"https://example.com/login", {}, {}},
        {"https://example.com/?", {}, {}},
        {"https://example.com/#", {}, {}},
        {"https://example.com/?a=b", {}, {}},
        {"https://user@example.com", {}, {}},
        {"https://:secret@example.com", {}, {}},
        {"http://example.com", {}, {}},
        {"http://localhost.example.com", {}, {}},
        {"ftp://example.com", {}, {}},
        {"example.com", {}, {}},
        {"", {}, {}},
        {"https://", {}, {}},
    };
    for (const Case& c : cases) {
        const auto accepted = parse_origin(c.text);
        ASSERT_EQ(accepted.has_value(), c.origin.has_value()) << c.text;
        if (accepted) {
            EXPECT_EQ(accepted->origin, *c.origin) << c.text;
            EXPECT_EQ(accepted->host, *c.host) << c.text;
        }
    }
}

TEST(PasskeyRequestChecksTest, ChallengesOfSixteenOrMoreAllowedCharacters)
{
    EXPECT_TRUE(is_valid_challenge("abcdefghijklmnop"));
    EXPECT_TRUE(is_valid_challenge("AZaz09-_+/======"));
    EXPECT_FALSE(is_valid_challenge("abcdefghijklmno"));
    EXPECT_FALSE(is_valid_challenge("abcdefgh ijklmnop"));
    EXPECT_FALSE(is_valid_challenge("abcdefgh.ijklmnop"));
    EXPECT_FALSE(is_valid_challenge("abcdefgh\"ijklmnop"));
    EXPECT_FALSE(is_valid_challenge("abcdefghijklmnop\xc3\xa9"));
}

TEST(PasskeyRequestChecksTest, EffectiveDomains)
{
    for (const std::string_view good : {"example.com", "a-b.example.com", "localhost", "1.2.3", "1.2.3.4.5",
                                        "256.1.1.1", "01.2.3.4", "xn--bcher-kva.example"})
        EXPECT_TRUE(is_valid_domain(good)) << good;
    for (const std::string_view bad : {"", "example.com.", "127.0.0.1", "0.0.0.0", "255.255.255.255", "[::1]",
                                       "exa_mple.com", "exam ple.com", "b\xc3\xbc" "cher.example"})
        EXPECT_FALSE(is_valid_domain(bad)) << bad;
}

TEST(PasskeyRequestChecksTest, RelyingPartiesAgainstTheHostAndThePublicSuffixList)
{
    struct Case {
        std::optional<std::string_view> requested;
        std::string_view host;
        std::optional<std::string_view> accepted;
    };
    const Case cases[] = {
        {{}, "login.example.com", "login.example.com"},
        {"EXAMPLE.com", "login.example.com", "example.com"},
        {"login.example.com", "login.example.com", "login.example.com"},
        {"Login.Example.COM", "login.example.com", "login.example.com"},
        {"com", "login.example.com", {}},
        {"co.uk", "login.example.co.uk", {}},
        {"example.co.uk", "login.example.co.uk", "example.co.uk"},
        {"other.com", "login.example.com", {}},
        {"xample.com", "login.example.com", {}},
        {"", "login.example.com", {}},
        {"example.com", "127.0.0.1", {}},
        {"login.example.com", "example.com", {}},
        // The list's private section: each user's pages are a site of their own.
        {"github.io", "alice.github.io", {}},
        {"alice.github.io", "www.alice.github.io", "alice.github.io"},
        {"localhost", "app.localhost", {}},
        {"example.com.", "login.example.com", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_relying_party(c.requested, c.host), c.accepted)
            << c.requested.value_or("(none)") << " for " << c.host;
}

TEST(PasskeyRequestChecksTest, PublicSuffixesFromTheList)
{
    EXPECT_EQ(public_suffix("login.example.com"), "com");
    EXPECT_EQ(public_suffix("a.example.co.uk"), "co.uk");
    EXPECT_EQ(public_suffix("co.uk"), "co.uk");
    EXPECT_EQ(public_suffix("user.github.io"), "github.io");
    EXPECT_EQ(public_suffix("host.unlisted-name"), "unlisted-name");
}

}  // namespace
}  // namespace tarnwick::passkey
