/*
 * Decides whether an address may be used for syncing and turns a folder address into that of a
 * file. Resolving begins with the check, so an address that fails it never yields a file address.
 * Refusals come back as configuration errors with a text for the user.
 */
#include "sync/remote_url.hpp"

#include <variant>

#include <fmt/format.h>

#include "system/path_parts.hpp"
#include "system/path_text.hpp"
#include "text/url/percent_encode.hpp"

namespace tarnwick::sync {

namespace {

bool has_server_name(const url::Url& address)
{
    return address.host() && !std::holds_alternative<url::EmptyHost>(*address.host());
}

// Keeps the file name one segment: what the path set would let through as a separator or an
// escape is encoded too.
constexpr url::EncodeSet file_name_set = url::EncodeSet::path().with("/%\\");

}  // namespace

kdbxmill::Result<url::Url, SyncError> check_remote_url(std::string_view address)
{
    auto parsed = url::Url::parse(address);
    if (!parsed)
        return kdbxmill::fail(SyncError::config(fmt::format("remote URL: {}", parsed.error().message())));
    if (parsed->has_credentials())
        return kdbxmill::fail(
            SyncError::config("put the user name and password in their own fields, not in the address"));
    // Tested before the scheme, so an address without a host gets this message even when its
    // scheme is wrong too.
    if (!has_server_name(*parsed))
        return kdbxmill::fail(SyncError::config("the address has no server name"));
    if (parsed->scheme() == "http") {
        if (!is_loopback(*parsed))
            return kdbxmill::fail(SyncError::config(
                "the address must start with https://; http:// would send the password in the clear"));
    } else if (parsed->scheme() != "https") {
        return kdbxmill::fail(SyncError::config("the address must start with https://"));
    }
    return std::move(*parsed);
}

bool is_loopback(const url::Url& address)
{
    if (!address.host())
        return false;
    const url::Host& host = *address.host();
    // The dot matters: "a.localhost" passes, "notlocalhost" does not.
    if (const auto* domain = std::get_if<url::Domain>(&host))
        return domain->name == "localhost" || domain->name.ends_with(".localhost");
    if (const auto* ipv4 = std::get_if<url::Ipv4Address>(&host))
        return ipv4->value >> 24 == 127;
    if (const auto* ipv6 = std::get_if<url::Ipv6Address>(&host))
        return *ipv6 == url::Ipv6Address{{0, 0, 0, 0, 0, 0, 0, 1}};
    return false;
}

kdbxmill::Result<std::string, SyncError> resolve_remote_url(std::string_view address,
                                                            const std::filesystem::path& database_path)
{
    url::Url parsed = TRY(check_remote_url(address));
    // Without a final slash the address already names the file, and the database path is not
    // looked at.
    if (!parsed.pathname().ends_with('/'))
        return parsed.href();
    const auto file_name = system::file_name_of(database_path);
    if (!file_name)
        return kdbxmill::fail(SyncError::config(fmt::format("{} has no file name", system::path_text(database_path))));
    if (parsed.has_opaque_path())
        return kdbxmill::fail(SyncError::config(fmt::format("remote URL {} cannot hold a file", address)));
    // A path such as "/dav/" ends in an empty segment. Dropping it first makes the result
    // "/dav/name" and not "/dav//name".
    parsed.pop_path_segment();
    // Encoding "%" as well keeps a literal escape in the file name intact: "a%2Fb" becomes
    // "a%252Fb" and still decodes to the name on disk.
    parsed.push_path_segment(url::percent_encode(system::lossy_text(*file_name), file_name_set));
    return parsed.href();
}

}  // namespace tarnwick::sync
