#pragma once
// Where the shell finds the files it serves under the "tarnwick" scheme. The front-end's build
// provides the real table; until a build of it is linked in, the shell serves a one-page
// stand-in that says so.
//
// A lookup takes the request's path ("/index.html"; the main window asks for "index.html",
// which the shell turns into "/index.html") and answers the file's bytes, decompressed, with
// its content type and, for an HTML page, the full value of its Content-Security-Policy header
// (script-src already carrying the digests that apply to that page).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::app::gtk {

struct Asset {
    std::string content_type;
    std::vector<std::uint8_t> bytes;
    // Set for HTML pages only; the shell sends no policy header without it.
    std::optional<std::string> content_security_policy;
};

class AssetSource {
public:
    virtual ~AssetSource() = default;
    // None when no file has that path. Called on the main thread, once per request.
    virtual std::optional<Asset> lookup(std::string_view path) const = 0;
};

// The front-end's embedded files, from the application context.
std::unique_ptr<AssetSource> embedded_page_assets();

// The stand-in: "/index.html" is a page telling that the front-end is not built into this
// program; every other path is missing.
std::unique_ptr<AssetSource> front_end_missing_assets();

// The policy of the application's pages, with the given script digests (each "'sha256-…'")
// appended to script-src.
std::string page_content_security_policy(const std::vector<std::string>& script_digests);

// "'sha256-<base64>'" of a script's bytes, as script-src names an allowed script.
std::string script_digest(std::string_view script);

}  // namespace tarnwick::app::gtk
