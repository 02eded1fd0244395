/*
 * Checks the rules for the address of the remote database, mostly with tables that compare the
 * complete resulting text. check_remote_url parses the address and then looks at credentials, host
 * and scheme in that order, answering the normalized URL or the first refusal. resolve_remote_url
 * gives the same refusals and adds the local file name when the address is a folder. is_loopback,
 * tested on parsed URLs, tells the hosts for which plain http is accepted.
 */
#include "sync/remote_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarnwick::sync {
namespace {

struct Case {
    std::string_view address;
    std::string_view answer;  // the serialization, or the display text of the refusal
};

// Folds success and refusal into one string, so that a table row needs a single expected text for
// either.
std::string outcome(const kdbxmill::Result<url::Url, SyncError>& checked)
{
    if (!checked)
        return checked.error().message();
    return checked->href();
}

constexpr std::string_view credentials_text =
    "sync config: put the user name and password in their own fields, not in the address";
// For http addresses alone; other wrong schemes, such as ftp or wss, get the shorter text below.
constexpr std::string_view clear_text_http =
    "sync config: the address must start with https://; http:// would send the password in the clear";
constexpr std::string_view not_https = "sync config: the address must start with https://";
constexpr std::string_view no_server = "sync config: the address has no server name";

TEST(CheckRemoteUrl, AnswersTheSerializationOrTheFirstRuleThatFails)
{
    const Case cases[] = {
        {"https://example.com/dav/db.kdbx", "https://example.com/dav/db.kdbx"},
        {"HTTPS://EXAMPLE.COM:443/Dav/DB.kdbx", "https://example.com/Dav/DB.kdbx"},
        {"https://example.com:8443/db.kdbx", "https://example.com:8443/db.kdbx"},
        {"  https://ex%41mple.com/a b  ", "https://example.com/a%20b"},
        {"https://@example.com/x", "https://example.com/x"},  // an empty user name is no user name
        // parsing comes first
        {"example.com/db.kdbx", "sync config: remote URL: relative URL without a base"},
        {"https://", "sync config: remote URL: empty host"},
        {"http://:80/", "sync config: remote URL: empty host"},
        {"https://exa mple.com/", "sync config: remote URL: invalid domain character"},
        {"https://xn--a.com/", "sync config: remote URL: invalid international domain name"},
        {"https://example.com:99999/", "sync config: remote URL: invalid port number"},
        {"https://1.2.3.256/", "sync config: remote URL: invalid IPv4 address"},
        {"https://[::1/", "sync config: remote URL: invalid IPv6 address"},
        // then credentials, even where the scheme would fail too
        {"https://user@example.com/db.kdbx", credentials_text},
        {"https://user:pw@example.com/db.kdbx", credentials_text},
        {"https://:pw@example.com/db.kdbx", credentials_text},
        {"http://user:pw@example.com/db.kdbx", credentials_text},
        {"ftp://user@example.com/db.kdbx", credentials_text},
        // then the host, before the scheme
        {"mailto:someone@example.com", no_server},
        {"file:///home/someone/db.kdbx", no_server},
        {"webdav:/db.kdbx", no_server},
        // then the scheme
        {"ftp://example.com/db.kdbx", not_https},
        {"webdav://example.com/db.kdbx", not_https},
        {"wss://example.com/db.kdbx", not_https},
        {"http://example.com/db.kdbx", clear_text_http},
        {"http://192.168.1.10/db.kdbx", clear_text_http},
        {"http://[::ffff:127.0.0.1]/db.kdbx", clear_text_http},
        {"http://localhost.lan/db.kdbx", clear_text_http},
        {"http://mylocalhost/db.kdbx", clear_text_http},
        {"http://0.0.0.0/db.kdbx", clear_text_http},
        {"http://[::2]/db.kdbx", clear_text_http},
        // plain http only to loopback hosts
        {"http://localhost/db.kdbx", "http://localhost/db.kdbx"},
        {"http://LOCALHOST:8080/db.kdbx", "http://localhost:8080/db.kdbx"},
        {"http://dav.localhost/db.kdbx", "http://dav.localhost/db.kdbx"},
        {"http://127.0.0.1/db.kdbx", "http://127.0.0.1/db.kdbx"},
        {"http://127.8.9.10:80/db.kdbx", "http://127.8.9.10/db.kdbx"},
        {"http://2130706433/db.kdbx", "http://127.0.0.1/db.kdbx"},  // the parser's IPv4 forms count
        {"http://[::1]:8080/db.kdbx", "http://[::1]:8080/db.kdbx"},
        {"http://[0:0::1]/db.kdbx", "http://[::1]/db.kdbx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(check_remote_url(c.address)), c.answer) << c.address;
}

TEST(CheckRemoteUrl, RefusalsAreConfigErrors)
{
    // The tag lets code recognise a refused setting without comparing texts.
    const auto refused = check_remote_url("http://example.com/db.kdbx");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().tag(), SyncError::Tag::Config);
}

TEST(IsLoopback, LooksAtTheHostWhateverTheScheme)
{
    const std::pair<std::string_view, bool> cases[] = {
        {"https://localhost/x", true},        {"https://a.b.localhost/x", true},
        {"https://127.255.0.1/x", true},      {"https://[::1]/x", true},
        {"https://example.com/x", false},     {"https://localhost.example/x", false},
        {"https://128.0.0.1/x", false},       {"https://[::ffff:7f00:1]/x", false},
        {"https://[fe80::1]/x", false},       {"https://xlocalhost/x", false},
    };
    for (const auto& [address, loopback] : cases) {
        // Parsed directly, not through check_remote_url, so the host rule is tested apart from the
        // scheme rule.
        const auto parsed = url::Url::parse(address);
        ASSERT_TRUE(parsed) << address;
        EXPECT_EQ(is_loopback(*parsed), loopback) << address;
    }
}

struct ResolveCase {
    std::string_view address;
    std::string_view database_path;
    std::string_view answer;
};

TEST(ResolveRemoteUrl, AFolderAddressTakesTheLocalFileName)
{
    // The name goes in as one encoded segment, before any query or fragment. A percent sign
    // becomes %25, so a file called %2e%2e turns into %252e%252e and cannot act as a step to the
    // parent folder. The invalid byte \xff becomes U+FFFD, written %EF%BF%BD.
    const ResolveCase cases[] = {
        {"https://example.com/dav/", "/home/someone/My Passwords.kdbx", "https://example.com/dav/My%20Passwords.kdbx"},
        {"HTTPS://Example.COM:443/dav/", "db.kdbx", "https://example.com/dav/db.kdbx"},
        {"https://example.com", "/x/db.kdbx", "https://example.com/db.kdbx"},
        {"https://example.com/", "/x/db.kdbx", "https://example.com/db.kdbx"},
        {"https://example.com/dav/?v=1#top", "/x/a b.kdbx", "https://example.com/dav/a%20b.kdbx?v=1#top"},
        // what would split or escape the segment is encoded
        {"https://example.com/dav/", "/x/50%#?\\`{}.kdbx", "https://example.com/dav/50%25%23%3F%5C%60%7B%7D.kdbx"},
        {"https://example.com/dav/", "/x/%2e%2e", "https://example.com/dav/%252e%252e"},
        {"https://example.com/dav/", "/x/...", "https://example.com/dav/..."},
        {"https://example.com/dav/", "/x/Пароли.kdbx", "https://example.com/dav/%D0%9F%D0%B0%D1%80%D0%BE%D0%BB%D0%B8.kdbx"},
        {"https://example.com/dav/", "/x/caf\xff.kdbx", "https://example.com/dav/caf%EF%BF%BD.kdbx"},
        {"https://example.com/dav/", "/x/db.kdbx/.", "https://example.com/dav/db.kdbx"},
        // an address that names a file is only normalized, even if it is a folder on the server
        {"https://EXAMPLE.com/dav", "/x/db.kdbx", "https://example.com/dav"},
        {"https://example.com/dav/file.kdbx", "/x/..", "https://example.com/dav/file.kdbx"},
        // no file name to take
        {"https://example.com/dav/", "/x/..", "sync config: /x/.. has no file name"},
        {"https://example.com/dav/", "/", "sync config: / has no file name"},
        {"https://example.com/dav/", "", "sync config:  has no file name"},
        // the address's own refusal comes first
        {"http://example.com/dav/", "/x/..", clear_text_http},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_remote_url(c.address, c.database_path);
        EXPECT_EQ(resolved ? *resolved : resolved.error().message(), c.answer) << c.address << " " << c.database_path;
    }
}

}  // namespace
}  // namespace tarnwick::sync
