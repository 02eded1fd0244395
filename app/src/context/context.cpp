/*
 * Describes the application to the shell and serves the embedded page files with their
 * content-security policy. A request finds the asset, decompresses it and, for HTML, attaches a
 * policy that lists the digests of the scripts on that page. The context holds no file data
 * itself; assets and digests come from ui_assets.
 */
#include "context/context.hpp"

#include "system/app_id.hpp"
#include "ui_assets.hpp"

namespace tarnwick::app {

namespace {

struct Directive {
    std::string_view name;
    std::string_view sources;
};

// The configured policy, in its order; script-src gains the build's digests when served.
constexpr Directive policy_directives[] = {
    {"default-src", "'self'"},
    {"script-src", "'self' 'wasm-unsafe-eval'"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"font-src", "'self'"},
    {"img-src", "'self' data:"},
    {"connect-src", "'self'"},
    {"object-src", "'none'"},
    {"base-uri", "'none'"},
    {"form-action", "'none'"},
};

// Digests are appended while script-src is being written, so they land inside that directive and
// the order stays fixed. With none, it reads "script-src 'self' 'wasm-unsafe-eval'".
std::string policy(const std::vector<std::string_view>& script_digests)
{
    std::string out;
    for (const auto& d : policy_directives) {
        if (!out.empty())
            out += "; ";
        out += d.name;
        out += ' ';
        out += d.sources;
        if (d.name == "script-src")
            for (auto digest : script_digests) {
                out += ' ';
                out += digest;
            }
    }
    return out;
}

bool is_html(std::string_view content_type)
{
    // Compares the first nine characters only, so "text/html; charset=utf-8" also counts.
    return content_type.substr(0, 9) == "text/html";
}

} // namespace

std::string AppContext::base_policy() const
{
    return policy({});
}

std::string AppContext::policy_for(std::string_view path) const
{
    std::vector<std::string_view> digests{ui_assets::loader_digest()};
    for (auto d : ui_assets::inline_script_digests(path))
        digests.push_back(d);
    return policy(digests);
}

std::optional<ServedAsset> AppContext::serve(std::string_view path) const
{
    const ui_assets::Asset* asset = ui_assets::find(path);
    if (!asset)
        return std::nullopt;
    // A file that fails to decompress is reported the same way as one that does not exist.
    auto bytes = ui_assets::decompress(*asset);
    if (!bytes)
        return std::nullopt;
    return serve(path, std::move(*bytes));
}

std::optional<ServedAsset> AppContext::serve(std::string_view path, std::vector<unsigned char> bytes) const
{
    // Looked up again because this overload can be called directly with bytes prepared earlier;
    // the content type always comes from the table.
    const ui_assets::Asset* asset = ui_assets::find(path);
    if (!asset)
        return std::nullopt;
    ServedAsset served{asset->content_type, std::move(bytes), std::nullopt};
    // Other content types keep an empty policy.
    if (is_html(asset->content_type))
        served.policy = policy_for(asset->path);
    return served;
}

bool AppContext::link_allowed(std::string_view url) const
{
    return url.substr(0, 8) == "https://" || url.substr(0, 7) == "http://";
}

AppContext generate_context()
{
    AppContext c;
    c.identity = {"Tarnwick", "1.1.2", tarnwick::system::application_id, "tarnwick-app",
                  "Tarnwick: a KDBX 4 password manager with WebDAV sync"};
    // Filled by position: after the size, the two false values are visible_when_created and
    // shell_handles_file_drops, so the window starts hidden.
    c.main_window = {"main", "index.html", "Tarnwick", 1180, 640, false, false, true, true, true, true, true, true, true};
    c.capability_windows = {"main", "preferences", "generator"};
    c.permissions = {
        {"emit an event", ""},
        {"emit an event to one target", ""},
        {"listen to an event", ""},
        {"stop listening to an event", ""},
        {"plugin:opener|open_url", "https://* or http://*"},
    };
    return c;
}

} // namespace tarnwick::app
