// The embedded page files: each decompresses to its bytes, index.html names the others with
// matching SRI values, and the served policy admits exactly the loader and the start script.
#include "context/context.hpp"
#include "ui_assets.hpp"

#include <botan/base64.h>
#include <botan/hash.h>
#include <gtest/gtest.h>

#include <string>

namespace tarnwick::app {
namespace {

// The result is padded base64 of the raw digest, the form that both integrity attributes and
// policy hashes use. An algorithm name Botan does not know throws and fails the test.
std::string digest_b64(std::string_view algo, const std::vector<unsigned char>& bytes)
{
    auto h = Botan::HashFunction::create_or_throw(std::string(algo));
    h->update(bytes.data(), bytes.size());
    auto out = h->final();
    return Botan::base64_encode(out.data(), out.size());
}

// Copies the text byte for byte, so that digest_b64 can hash a piece of the page like a served
// file.
std::vector<unsigned char> bytes_of(std::string_view s)
{
    return {s.begin(), s.end()};
}

// The value of one attribute in the text of a tag.
std::string attribute(const std::string& tag, const std::string& name)
{
    // The space in front keeps the name from matching the end of a longer one, such as href within
    // data-href.
    auto at = tag.find(" " + name + "=\"");
    if (at == std::string::npos)
        return {};
    // The 3 covers the space, the equals sign and the opening quote: for href the value starts 7
    // characters after the match. It runs to the next double quote.
    at += name.size() + 3;
    return tag.substr(at, tag.find('"', at) - at);
}

// "/tarnwick-ui-<16 hex>.js", "/tarnwick-ui-<16 hex>_bg.wasm" or "/styles-<16 hex>.css".
bool hashed_name(std::string_view path)
{
    // Capital hex digits do not count, and neither does a part that is shorter or longer than 16.
    auto hex16 = [](std::string_view s) {
        return s.size() == 16 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    };
    for (auto [prefix, suffix] : {std::pair{"/tarnwick-ui-", ".js"}, std::pair{"/tarnwick-ui-", "_bg.wasm"},
                                  std::pair{"/styles-", ".css"}}) {
        std::string_view p(prefix), x(suffix);
        // The middle is what remains between prefix and suffix. For a styles path of 28
        // characters, 8 belong to the prefix and 4 to the suffix, which leaves the 16 hex digits.
        if (path.starts_with(p) && path.ends_with(x) && hex16(path.substr(p.size(), path.size() - p.size() - x.size())))
            return true;
    }
    return false;
}

// EXPECT_TRUE records a missing file but does not stop the test, so the empty string keeps the
// caller from reading an absent result.
std::string served_text(const AppContext& c, std::string_view path)
{
    auto a = c.serve(path);
    EXPECT_TRUE(a) << path;
    return a ? std::string(a->bytes.begin(), a->bytes.end()) : std::string();
}

TEST(Assets, NineFilesThatDecompressToTheirSizes)
{
    auto all = ui_assets::all();
    ASSERT_EQ(all.size(), 9u);
    for (const auto& a : all) {
        auto bytes = ui_assets::decompress(a);
        ASSERT_TRUE(bytes) << a.path;
        EXPECT_EQ(bytes->size(), a.size) << a.path;
        // The size recorded with an asset is that of the decompressed bytes; the stored form has
        // to be smaller for each file, or compressing it would gain nothing.
        EXPECT_LT(a.compressed().size(), a.size) << a.path;
    }
    int named = 0;
    for (const auto& a : all)
        named += hashed_name(a.path);
    // The hashed names are counted by pattern, since the hex part is not fixed. These three and
    // the six fixed names below make up the nine files.
    EXPECT_EQ(named, 3);
    for (auto p : {"/index.html", "/fonts/HackNerdFontMono-Regular.ttf", "/fonts/HackNerdFontMono-Bold.ttf",
                   "/fonts/LICENSE-Hack.md", "/fonts/LICENSE-NerdFonts", "/notices.txt"})
        EXPECT_TRUE(ui_assets::find(p)) << p;
}

TEST(Assets, TheModuleIsServedAsWasmAndThePageAsHtml)
{
    AppContext c = generate_context();
    // The path is given without its leading slash here and with it in the other tests; serve has
    // to find the page either way.
    auto page = c.serve("index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
    EXPECT_TRUE(page->policy);
    for (const auto& a : ui_assets::all()) {
        std::string path(a.path);
        if (path.ends_with(".wasm")) {
            EXPECT_EQ(a.content_type, "application/wasm");
            // The policy belongs to the page. The module is served without one.
            EXPECT_FALSE(c.serve(path)->policy);
        }
    }
    EXPECT_FALSE(c.serve("/missing.js"));
}

TEST(Assets, IndexNamesTheOtherFilesWithTheirIntegrity)
{
    AppContext c = generate_context();
    std::string index = served_text(c, "/index.html");
    int checked = 0;
    // The search goes on one character after the last match, so each link tag is visited once.
    for (std::size_t at = index.find("<link "); at != std::string::npos; at = index.find("<link ", at + 1)) {
        // The tag text stops before the closing bracket, so an attribute of a later tag cannot be
        // taken for one of this tag.
        std::string tag = index.substr(at, index.find('>', at) - at);
        std::string href = attribute(tag, "href"), integrity = attribute(tag, "integrity");
        auto file = c.serve(href);
        ASSERT_TRUE(file) << href;
        // The browser checks integrity against the bytes it receives, so the hash is taken over
        // the served file and not over its compressed form.
        EXPECT_EQ(integrity, "sha384-" + digest_b64("SHA-384", file->bytes)) << href;
        ++checked;
    }
    // Without this count the test would pass on a page in which the loop finds no link at all.
    EXPECT_EQ(checked, 3);
}

TEST(Assets, ThePolicyAdmitsExactlyTheLoaderAndTheStartScript)
{
    AppContext c = generate_context();
    std::string index = served_text(c, "/index.html");
    auto open = index.find("<script type=\"module\">");
    ASSERT_NE(open, std::string::npos);
    // A browser hashes everything between the opening and closing tags, line breaks included, so
    // the text is cut exactly there and not trimmed.
    auto start = open + std::string_view("<script type=\"module\">").size();
    auto close = index.find("</script>", start);
    std::string inline_script = index.substr(start, close - start);
    std::string loader_path;
    for (const auto& a : ui_assets::all())
        if (std::string(a.path).ends_with(".js"))
            loader_path = a.path;
    auto loader = c.serve(loader_path);
    ASSERT_TRUE(loader);

    // The whole policy is compared as one string, so an added source, a missing hash or a changed
    // order of the two hashes fails the test.
    std::string expected = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-" +
                           digest_b64("SHA-256", loader->bytes) + "' 'sha256-" +
                           digest_b64("SHA-256", bytes_of(inline_script)) +
                           "'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:; "
                           "connect-src 'self'; object-src 'none'; base-uri 'none'; "
                           "form-action 'none'";
    EXPECT_EQ(*c.serve("/index.html")->policy, expected);
    // The base policy carries no hashes; they appear in the policy served with the page.
    EXPECT_EQ(c.base_policy().find("sha256"), std::string::npos);
}

TEST(Context, IdentityAndWindow)
{
    AppContext c = generate_context();
    EXPECT_EQ(c.identity.product_name, "Tarnwick");
    EXPECT_EQ(c.identity.version, "1.1.2");
    EXPECT_EQ(c.identity.identifier, "org.tarnwick.Tarnwick");
    EXPECT_EQ(c.main_window.label, "main");
    EXPECT_EQ(c.main_window.width, 1180);
    EXPECT_EQ(c.main_window.height, 640);
    EXPECT_FALSE(c.main_window.visible_when_created);
    EXPECT_EQ(c.capability_windows, (std::vector<std::string_view>{"main", "preferences", "generator"}));
}

// The scheme decides, and the comparison heeds case: HTTPS in capitals is refused although URL
// schemes ignore case.
TEST(Context, OnlyWebLinksOpen)
{
    AppContext c = generate_context();
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {{"https://example.org/", true}, {"http://example.org", true}, {"mailto:a@b.c", false},
                 {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"HTTPS://x", false}};
    for (const auto& k : cases)
        EXPECT_EQ(c.link_allowed(k.url), k.allowed) << k.url;
}

} // namespace
} // namespace tarnwick::app
