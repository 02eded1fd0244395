/*
 * Checks which addresses a client accepts at creation, how it normalizes them, and how it derives
 * the file name and neighbouring addresses from the one it keeps. Accepted and refused inputs
 * share one table per test: a result is reduced to a single string, either the value or the full
 * error text, so a changed message fails here as well. No test in it calls a method that sends a
 * request, so the hosts in the tables need not exist.
 */
#include "sync/webdav_client.hpp"

#include <gtest/gtest.h>

#include "support/webdav_clients.hpp"

namespace tarnwick::sync {
namespace {

using testing::make_client;
using testing::outcome;

// Creates a client only to learn whether creation succeeds, and answers "ok" or the error's text.
// All settings but the address are fixed, and the "ok" rows show that they are acceptable, so a
// refusal can come from the address alone.
std::string created(std::string_view address)
{
    RemoteAccount account{std::string(address), "anna", kdbxmill::SecretText("secret")};
    return outcome(Client::create(account, "/home/anna/db.kdbx", "/state/0123456789abcdef.toml", 5));
}

TEST(ClientCreate, TheAddressMustPassTheRulesAndNameAFile)
{
    const std::pair<std::string_view, std::string> cases[] = {
        {"https://example.com/dav/db.kdbx", "ok"},
        {"http://127.0.0.1:8080/db.kdbx", "ok"},
        {"https://example.com/dav/", "sync config: remote_url must name a file, not a directory: https://example.com/dav/"},
        {"https://example.com", "sync config: remote_url must name a file, not a directory: https://example.com"},
        {"HTTPS://EXAMPLE.com:443/", "sync config: remote_url must name a file, not a directory: HTTPS://EXAMPLE.com:443/"},
        {"https://example.com/dav/?file=db.kdbx",
         "sync config: remote_url must name a file, not a directory: https://example.com/dav/?file=db.kdbx"},
        {"http://example.com/db.kdbx",
         "sync config: the address must start with https://; http:// would send the password in the clear"},
        {"https://anna@example.com/db.kdbx",
         "sync config: put the user name and password in their own fields, not in the address"},
        {"db.kdbx", "sync config: remote URL: relative URL without a base"},
    };
    for (const auto& [address, answer] : cases)
        EXPECT_EQ(created(address), answer) << address;
}

TEST(ClientCreate, KeepsTheNormalizedAddressAndTheEnginesSettings)
{
    // Scheme, host and port are all written in a non-normal form: the first two are lowered and
    // 443, the default for https, is dropped. The path's capitals and its %20 must survive, since
    // a server may tell Dav from dav.
    RemoteAccount account{"HTTPS://Example.COM:443/Dav/My%20DB.kdbx", "anna", kdbxmill::SecretText("secret")};
    const auto client = Client::create(account, "/home/anna/db.kdbx", "/state/0123456789abcdef.toml", 7);
    ASSERT_TRUE(client) << outcome(client);
    // The first dereference takes the value out of the result, which is why the check above has to
    // stop the test on an error; the second goes through the pointer held there.
    EXPECT_EQ((*client)->url().href(), "https://example.com/Dav/My%20DB.kdbx");
    EXPECT_EQ((*client)->database_path(), "/home/anna/db.kdbx");
    EXPECT_EQ((*client)->state_path(), "/state/0123456789abcdef.toml");
    EXPECT_EQ((*client)->backups_to_keep(), 7u);
    EXPECT_EQ((*client)->file_name(), "My%20DB.kdbx");
}

TEST(ClientFileName, IsTheLastSegmentStillEncoded)
{
    // The name ends before ? and #, and an encoded slash does not split the path, so c%2Fd.kdbx
    // stays whole instead of becoming d.kdbx. Characters given unencoded come back encoded, as the
    // space in "a b" does.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://example.com/db.kdbx", "db.kdbx"},
        {"https://example.com/a/b/c%2Fd.kdbx?x=1#y", "c%2Fd.kdbx"},
        {"https://example.com/dav/Пароли.kdbx", "%D0%9F%D0%B0%D1%80%D0%BE%D0%BB%D0%B8.kdbx"},
        {"https://example.com/dav/a b", "a%20b"},
    };
    for (const auto& [address, name] : cases)
        EXPECT_EQ(make_client(std::string(address))->file_name(), name) << address;
}

TEST(ClientSiblingUrl, StaysInTheDatabasesFolder)
{
    const auto client = make_client("https://example.com/dav/My%20DB.kdbx");
    // The resolved address decides, not the look of the name: sub/../other.kdbx lands back in
    // /dav/ and passes, while sub/other.kdbx does not. %2e%2e acts as .. and a backslash as a
    // slash. A full URL is accepted if scheme, host, port and folder all match, so port 8443 or
    // http is refused. The last two rows cannot be parsed at all and report the parser's reason
    // instead.
    const std::pair<std::string_view, std::string> cases[] = {
        {"My%20DB.kdbx.sync-a1b2c3", "https://example.com/dav/My%20DB.kdbx.sync-a1b2c3"},
        {"My%20DB.backup-20261215T132246.123Z.kdbx", "https://example.com/dav/My%20DB.backup-20261215T132246.123Z.kdbx"},
        {"./other.kdbx", "https://example.com/dav/other.kdbx"},
        {"sub/../other.kdbx", "https://example.com/dav/other.kdbx"},
        {"https://EXAMPLE.com:443/dav/other.kdbx", "https://example.com/dav/other.kdbx"},
        {"other.kdbx?x#y", "https://example.com/dav/other.kdbx?x#y"},
        {"a b", "https://example.com/dav/a%20b"},
        {"..", "sync config: sibling name .. leaves the database directory"},
        {"../other.kdbx", "sync config: sibling name ../other.kdbx leaves the database directory"},
        {"sub/other.kdbx", "sync config: sibling name sub/other.kdbx leaves the database directory"},
        {"sub\\other.kdbx", "sync config: sibling name sub\\other.kdbx leaves the database directory"},
        {"/other.kdbx", "sync config: sibling name /other.kdbx leaves the database directory"},
        {"%2e%2e/other.kdbx", "sync config: sibling name %2e%2e/other.kdbx leaves the database directory"},
        {"//evil.example/dav/x", "sync config: sibling name //evil.example/dav/x leaves the database directory"},
        {"https://evil.example/dav/x", "sync config: sibling name https://evil.example/dav/x leaves the database directory"},
        {"https://example.com:8443/dav/x", "sync config: sibling name https://example.com:8443/dav/x leaves the database directory"},
        {"http://example.com/dav/x", "sync config: sibling name http://example.com/dav/x leaves the database directory"},
        {"https://[::1/x", "sync config: bad sibling name https://[::1/x: invalid IPv6 address"},
        {"https://exa mple.com/dav/x", "sync config: bad sibling name https://exa mple.com/dav/x: invalid domain character"},
    };
    for (const auto& [name, answer] : cases) {
        const auto sibling = client->sibling_url(name);
        EXPECT_EQ(sibling ? sibling->href() : sibling.error().message(), answer) << name;
    }
}

}  // namespace
}  // namespace tarnwick::sync
