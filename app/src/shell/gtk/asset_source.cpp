#include "shell/gtk/asset_source.hpp"

#include "context/context.hpp"

#include <glib.h>

#include <array>
#include <atomic>
#include <future>
#include <span>
#include <thread>
#include <utility>

#include "ui_assets.hpp"

#include <botan/base64.h>

namespace tarnwick::app::gtk {

namespace {

// The stand-in page has no script, so the policy needs no digest.
constexpr std::string_view missing_page = R"(<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Tarnwick</title>
<style>body{font:15px/1.5 sans-serif;margin:3em;color:#0f0f0f;background:#f6f6f6}
@media (prefers-color-scheme:dark){body{color:#f0f0f0;background:#1f1f1f}}</style></head>
<body><h1>Tarnwick</h1><p>The front-end is not built into this program.</p></body>
</html>
)";

class FrontEndMissing final : public AssetSource {
public:
    std::optional<Asset> lookup(std::string_view path) const override
    {
        if (path != "/index.html")
            return std::nullopt;
        return Asset{"text/html", {missing_page.begin(), missing_page.end()}, page_content_security_policy({})};
    }
};

}  // namespace

namespace {

// What a window's first load asks for, in the order it asks: the page, its loader and module,
// its style sheet and fonts (not the licence texts, which only the About dialog reads).
bool read_at_start(const ui_assets::Asset& asset)
{
    return !asset.content_type.starts_with("text/plain") && !asset.content_type.starts_with("text/markdown");
}

// The page preloads its loader and module, and WebKit does not hand a preload of our scheme on to
// the load that wants it: each of the two is asked for twice.
int first_load_requests(const ui_assets::Asset& asset)
{
    const bool preloaded =
        asset.content_type.starts_with("text/javascript") || asset.content_type.starts_with("application/wasm");
    return preloaded ? 2 : 1;
}

// The files of the first load decompressed on a thread of their own from the program's start,
// while GTK and WebKit start; each is handed over to its first requests (two for a preloaded file,
// the first a copy), which wait for it if the thread has not got that far. Later requests (the
// pages loaded anew at each lock) decompress their file themselves. The module alone is 1.5 MB
// out of 0.3: decompressed on the main thread, it held the page's start there while the web
// process waited, as its second request did until it was kept for that request too.
class FirstLoad {
public:
    FirstLoad()
    {
        for (const ui_assets::Asset& asset : ui_assets::all())
            if (read_at_start(asset))
                files_.push_back(File{asset.path, first_load_requests(asset), {}, {}, {}});
        for (File& file : files_)
            file.ready = file.bytes.get_future();
        worker_ = std::thread([this] {
            for (File& file : files_) {
                if (stopping_)
                    return file.bytes.set_value(std::nullopt);
                file.bytes.set_value(ui_assets::decompress(*ui_assets::find(file.path)));
            }
        });
    }
    ~FirstLoad()
    {
        stopping_ = true;
        worker_.join();
    }
    FirstLoad(const FirstLoad&) = delete;
    FirstLoad& operator=(const FirstLoad&) = delete;

    // The file's bytes if this is one of its first requests; none after (or for a file not read
    // here). Requests come on the main thread only.
    std::optional<std::vector<unsigned char>> take(std::string_view path)
    {
        for (File& file : files_) {
            if (path != file.path && (path.starts_with('/') || path != file.path.substr(1)))
                continue;
            if (file.requests_left == 0)
                return std::nullopt;
            if (file.ready.valid())
                file.kept = file.ready.get();
            if (--file.requests_left > 0)
                return file.kept;
            return std::exchange(file.kept, std::nullopt);
        }
        return std::nullopt;
    }

private:
    struct File {
        std::string_view path;
        int requests_left = 1;
        std::promise<std::optional<std::vector<unsigned char>>> bytes;
        std::future<std::optional<std::vector<unsigned char>>> ready;
        // The bytes from the first request to the last, kept for the last.
        std::optional<std::vector<unsigned char>> kept;
    };
    std::vector<File> files_;
    std::atomic<bool> stopping_ = false;
    std::thread worker_;
};

// The page's embedded files, served as the application context describes them.
class EmbeddedAssets final : public AssetSource {
public:
    std::optional<Asset> lookup(std::string_view path) const override
    {
        std::optional<std::vector<unsigned char>> early = first_load_.take(path);
        auto served = early ? context_.serve(path, std::move(*early)) : context_.serve(path);
        if (!served)
            return std::nullopt;
        return Asset{std::string(served->content_type), std::move(served->bytes), std::move(served->policy)};
    }

private:
    AppContext context_ = generate_context();
    mutable FirstLoad first_load_;
};

}  // namespace

std::unique_ptr<AssetSource> embedded_page_assets()
{
    return std::make_unique<EmbeddedAssets>();
}

std::unique_ptr<AssetSource> front_end_missing_assets()
{
    return std::make_unique<FrontEndMissing>();
}

std::string page_content_security_policy(const std::vector<std::string>& script_digests)
{
    std::string script_src = "script-src 'self' 'wasm-unsafe-eval'";
    for (const std::string& digest : script_digests)
        script_src += " " + digest;
    // The bridge travels over WebKit's script messages, not over a fetch: connect-src needs
    // nothing beyond the own origin.
    return "default-src 'self'; " + script_src +
           "; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:; connect-src 'self'; "
           "object-src 'none'; base-uri 'none'; form-action 'none'";
}

std::string script_digest(std::string_view script)
{
    std::array<std::uint8_t, 32> digest{};
    gsize length = digest.size();
    g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
    g_checksum_get_digest(checksum, digest.data(), &length);
    return "'sha256-" + Botan::base64_encode(digest.data(), digest.size()) + "'";
}

}  // namespace tarnwick::app::gtk
