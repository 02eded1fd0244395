#include "shell/gtk/asset_source.hpp"

#include "context/context.hpp"

#include <glib.h>

#include <array>
#include <span>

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

// The page's embedded files, served as the application context describes them.
class EmbeddedAssets final : public AssetSource {
public:
    std::optional<Asset> lookup(std::string_view path) const override
    {
        auto served = context_.serve(path);
        if (!served)
            return std::nullopt;
        return Asset{std::string(served->content_type),
                     std::vector<std::uint8_t>(served->bytes.begin(), served->bytes.end()),
                     std::move(served->policy)};
    }

private:
    AppContext context_ = generate_context();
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
