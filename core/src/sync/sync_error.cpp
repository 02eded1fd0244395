/*
 * Turns the sync engine's errors into the text shown to people, and reads files whose absence is
 * not an error. A message is built by visiting the error's variant with one formatter per
 * alternative; the WebDAV one also looks its status code up in a fixed table of reason phrases.
 * Reading sorts a failure into absence, answered as nothing, or an I/O error.
 */
#include "sync/sync_error.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "system/io_errors.hpp"

namespace tarnwick::sync {

namespace {

struct StatusPhrase {
    std::uint16_t code;
    // Views of string literals, so they stay valid for the whole run.
    std::string_view phrase;
};

// The IANA HTTP status code registry (RFC 9110 and the RFCs it lists), in code order.
constexpr StatusPhrase status_phrases[] = {
    {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
    {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
    {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
    {208, "Already Reported"}, {226, "IM Used"},
    {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
    {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
    {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
    {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
    {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Content Too Large"},
    {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"}, {421, "Misdirected Request"}, {422, "Unprocessable Content"},
    {423, "Locked"}, {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"},
    {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
    {510, "Not Extended"}, {511, "Network Authentication Required"},
};

// The visitor for SyncError's variant. It needs an overload for each alternative: one added to the
// variant without its text here stops the build at std::visit.
struct Display {
    std::string operator()(const SyncError::Config& e) const { return "sync config: " + e.text; }
    std::string operator()(const SyncError::TooLarge& e) const
    {
        return fmt::format("{} is {} bytes, more than this app downloads", e.name, e.size);
    }
    std::string operator()(const SyncError::Io& e) const { return e.error.message(); }
    std::string operator()(const SyncError::Http& e) const { return "http: " + e.text; }
    std::string operator()(const SyncError::Webdav& e) const
    {
        // Status 412 for target T reads "webdav: 412 Precondition Failed for T".
        return fmt::format("webdav: {} for {}", status_text(e.status), e.target);
    }
    std::string operator()(const SyncError::Listing& e) const { return "folder listing: " + e.text; }
    std::string operator()(const SyncError::NoVersion& e) const
    {
        return "webdav response has neither etag nor last-modified for " + e.target;
    }
    std::string operator()(const SyncError::State& e) const { return "sync state: " + e.text; }
    std::string operator()(const SyncError::Merge& e) const { return "merge: " + e.text; }
    std::string operator()(const SyncError::Unavailable& e) const
    {
        return "the database is not available: " + e.text;
    }
    std::string operator()(const SyncError::Watcher& e) const { return "file watcher: " + e.text; }
    std::string operator()(const SyncError::NotDatabase& e) const
    {
        return e.name + " does not begin with a KDBX signature: it does not replace the database";
    }
};

}  // namespace

std::string status_text(std::uint16_t status)
{
    // Searches by the code member alone. The table has gaps, so the end must be ruled out before
    // known is dereferenced: 404 gives "404 Not Found", while 306, which has no row, gives "306
    // <unknown status code>".
    const auto known = std::ranges::find(status_phrases, status, &StatusPhrase::code);
    if (known == std::end(status_phrases))
        return fmt::format("{} <unknown status code>", status);
    return fmt::format("{} {}", status, known->phrase);
}

std::string SyncError::message() const
{
    return std::visit(Display{}, value);
}

kdbxmill::Result<std::optional<std::vector<std::uint8_t>>, SyncError> read_if_present(
    const std::filesystem::path& path, const system::FileOps& ops)
{
    // Reads at once and judges the failure afterwards; a separate check for existence would leave
    // a moment in which the file could appear or vanish. A read that succeeds with no bytes
    // answers an empty vector, which callers can tell from the nothing of a missing file.
    auto bytes = system::read_file(path, ops);
    if (bytes)
        return std::move(*bytes);
    // Only not-found counts as absence. A file that exists but cannot be read must stay an error,
    // or a caller would take it for missing.
    if (system::is_not_found(bytes.error()))
        return std::nullopt;
    return kdbxmill::fail(SyncError::io(std::move(bytes.error())));
}

}  // namespace tarnwick::sync
