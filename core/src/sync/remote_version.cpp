/*
 * Reads a version for the server's copy out of response headers and judges status codes. The ETag
 * is preferred and Last-Modified is the fallback, but whether the version is settled depends on
 * the dates in both cases.
 */
#include "sync/remote_version.hpp"

#include <algorithm>

#include "store/time_text.hpp"

namespace tarnwick::sync {

namespace {

bool is_visible(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\t';
}

std::optional<std::string_view> usable(const HttpHeaders& headers, std::string_view name)
{
    const auto value = headers.first(name);
    if (value && std::ranges::all_of(*value, is_visible))
        return value;
    return std::nullopt;
}

// Whether the file's last change lies in a second before the response's.
bool is_settled(const HttpHeaders& headers, const std::optional<std::string_view>& modified)
{
    const auto date = usable(headers, "Date");
    if (!date || !modified)
        return true;
    // With Last-Modified at 10:00:05, a Date of 10:00:05 is unsettled and one of 10:00:06 is
    // settled. A date that cannot be parsed counts like a missing one.
    const auto answered = store::parse_http_date(*date);
    const auto changed = store::parse_http_date(*modified);
    return !answered || !changed || *answered > *changed;
}

}  // namespace

kdbxmill::Result<RemoteVersion, SyncError> remote_version(const HttpHeaders& headers, std::string_view target)
{
    const auto modified = usable(headers, "Last-Modified");
    RemoteVersion version{.value = {}, .strong_etag = std::nullopt, .settled = is_settled(headers, modified)};
    if (const auto etag = usable(headers, "ETag")) {
        version.value = std::string(*etag);
        // A weak tag such as W/"a" is kept whole in value, while strong_etag stays empty.
        if (!etag->starts_with("W/"))
            version.strong_etag = version.value;
        return version;
    }
    if (modified) {
        version.value = std::string(*modified);
        return version;
    }
    return kdbxmill::fail(SyncError{SyncError::NoVersion{std::string(target)}});
}

kdbxmill::Result<void, SyncError> check_status(std::uint16_t status, std::string_view target)
{
    // So 204 passes, while 207, 304 and 404 fail.
    if (status >= 200 && status <= 299 && status != 207)
        return {};
    return kdbxmill::fail(SyncError{SyncError::Webdav{status, std::string(target)}});
}

}  // namespace tarnwick::sync
