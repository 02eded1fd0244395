// The embedded page files: each decompresses to its bytes, index.html names the others with
// matching SRI values, and the served policy admits exactly the loader and the start script.
#include "context/context.hpp"
#include "ui_assets.hpp"

#include <botan/base64.h>
#include <botan/hash.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tarnwick::app {
namespace {

// Gives the hash in the form that integrity attributes and policy sources use after the
// algorithm's prefix: padded base64 of the raw digest, not hex. SHA-256 gives 32 bytes and so 44
// characters, SHA-384 gives 48 bytes and so 64. An unknown algorithm name throws, which fails the
// test that asked.
std::string digest_b64(std::string_view algo, const std::vector<unsigned char>& bytes)
{
    auto h = Botan::HashFunction::create_or_throw(std::string(algo));
    h->update(bytes.data(), bytes.size());
    auto out = h->final();
    return Botan::base64_encode(out.data(), out.size());
}

std::vector<unsigned char> bytes_of(std::string_view s)
{
    return {s.begin(), s.end()};
}

// Uses EXPECT because ASSERT cannot return from a function that has a result. A missing file is
// therefore recorded as a failure and the caller goes on with an empty text.
std::string served_text(const AppContext& c, std::string_view path)
{
    auto a = c.serve(path);
    EXPECT_TRUE(a) << path;
    return a ? std::string(a->bytes.begin(), a->bytes.end()) : std::string();
}

TEST(Assets, NineFilesThatDecompressToTheirSizes)
{
    auto all = ui_assets::all();
    // Nine is the three files with a hash in their name plus the six fixed names looked up below.
    // Adding an embedded file means changing this number.
    ASSERT_EQ(all.size(), 9u);
    for (const auto& a : all) {
        auto bytes = ui_assets::decompress(a);
        ASSERT_TRUE(bytes) << a.path;
        EXPECT_EQ(bytes->size(), a.size) << a.path;
        // Strictly smaller, so a file that compression does not shrink fails here.
        EXPECT_LT(a.compressed().size(), a.size) << a.path;
    }
    // The script and the WebAssembly module share a prefix, the stylesheet has its own, and each
    // name carries 16 lower-case hex digits. The digits change with a build, so the test checks
    // their shape and not their value.
    const std::regex hashed(R"(^/(tarnwick-ui-[0-9a-f]{16}(\.js|_bg\.wasm)|styles-[0-9a-f]{16}\.css)$)");
    int named = 0;
    for (const auto& a : all)
        named += std::regex_match(std::string(a.path), hashed);
    EXPECT_EQ(named, 3);
    for (auto p : {"/index.html", "/fonts/HackNerdFontMono-Regular.ttf", "/fonts/HackNerdFontMono-Bold.ttf",
                   "/fonts/LICENSE-Hack.md", "/fonts/LICENSE-NerdFonts", "/notices.txt"})
        EXPECT_TRUE(ui_assets::find(p)) << p;
}

TEST(Assets, TheModuleIsServedAsWasmAndThePageAsHtml)
{
    AppContext c = generate_context();
    // Asked for without the leading slash here and with it in the other tests; both spellings have
    // to reach the page.
    auto page = c.serve("index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
    EXPECT_TRUE(page->policy);
    for (const auto& a : ui_assets::all()) {
        std::string path(a.path);
        if (path.ends_with(".wasm")) {
            EXPECT_EQ(a.content_type, "application/wasm");
            // The policy goes with the page: the module is served without one.
            EXPECT_FALSE(c.serve(path)->policy);
        }
    }
    EXPECT_FALSE(c.serve("/missing.js"));
}

TEST(Assets, IndexNamesTheOtherFilesWithTheirIntegrity)
{
    AppContext c = generate_context();
    std::string index = served_text(c, "/index.html");
    // Group 1 is the path and group 2 the base64 digest. [^>]* keeps the match inside one tag, and
    // href has to come before integrity, so swapping the attributes in the page leaves a link
    // unmatched.
    const std::regex link(R"re(href="(/[^"]+)"[^>]*integrity="sha384-([^"]+)")re");
    int checked = 0;
    for (std::sregex_iterator it(index.begin(), index.end(), link), end; it != end; ++it) {
        auto file = c.serve((*it)[1].str());
        ASSERT_TRUE(file) << (*it)[1];
        EXPECT_EQ((*it)[2].str(), digest_b64("SHA-384", file->bytes)) << (*it)[1];
        ++checked;
    }
    // Without this count a page whose links no longer match the pattern would skip the loop and
    // pass.
    EXPECT_EQ(checked, 3);
}

TEST(Assets, ThePolicyAdmitsExactlyTheLoaderAndTheStartScript)
{
    AppContext c = generate_context();
    std::string index = served_text(c, "/index.html");
    auto open = index.find("<script type=\"module\">");
    ASSERT_NE(open, std::string::npos);
    auto start = open + std::string_view("<script type=\"module\">").size();
    auto close = index.find("</script>", start);
    // The browser hashes the exact text between the tags, so the slice keeps its line breaks and
    // spaces; trimming it would give another digest.
    std::string inline_script = index.substr(start, close - start);
    std::string loader_path;
    for (const auto& a : ui_assets::all())
        if (std::string(a.path).ends_with(".js"))
            loader_path = a.path;
    auto loader = c.serve(loader_path);
    ASSERT_TRUE(loader);

    // Compared as one string, so the order of the directives and of the two hashes counts: the
    // loader's comes first, then the inline script's.
    std::string expected = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-" +
                           digest_b64("SHA-256", loader->bytes) + "' 'sha256-" +
                           digest_b64("SHA-256", bytes_of(inline_script)) +
                           "'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:; "
                           "connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; "
                           "form-action 'none'";
    EXPECT_EQ(*c.serve("/index.html")->policy, expected);
    // The base policy holds no hashes; they are present in the policy served with the page.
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
    // A vector comparison, so the order of the windows counts as well as their names.
    EXPECT_EQ(c.capability_windows, (std::vector<std::string_view>{"main", "preferences", "generator"}));
}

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
