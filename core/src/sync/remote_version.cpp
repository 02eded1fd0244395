#include "sync/remote_version.hpp"

#include <algorithm>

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

}  // namespace

kdbxmill::Result<RemoteVersion, SyncError> remote_version(const HttpHeaders& headers, std::string_view target)
{
    if (const auto etag = usable(headers, "ETag")) {
        RemoteVersion version{std::string(*etag), std::nullopt};
        if (!etag->starts_with("W/"))
            version.strong_etag = version.value;
        return version;
    }
    if (const auto modified = usable(headers, "Last-Modified"))
        return RemoteVersion{std::string(*modified), std::nullopt};
    return kdbxmill::fail(SyncError{SyncError::NoVersion{std::string(target)}});
}

kdbxmill::Result<void, SyncError> check_status(std::uint16_t status, std::string_view target)
{
    if (status >= 200 && status <= 299 && status != 207)
        return {};
    return kdbxmill::fail(SyncError{SyncError::Webdav{status, std::string(target)}});
}

}  // namespace tarnwick::sync
