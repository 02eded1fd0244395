// Feeds untrusted text to the URL parser, with or without a base. Whatever parses must write
// itself out in a form that parses back to the same URL with the same text, and the components
// must put the written form together again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "../tests/support/url_fuzz_input.hpp"
#include "text/url/form_urlencoded.hpp"
#include "text/url/url.hpp"

namespace {

using tarnwick::url::Url;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// href from the getters, as the URL API's users see them.
std::string recompose(const Url& url)
{
    std::string out = std::string(url.scheme()) + ":";
    if (url.host()) {
        out += "//";
        if (url.has_credentials()) {
            out += url.username();
            if (!url.password().empty())
                out += ":" + std::string(url.password());
            out += "@";
        }
        out += url.hostname();
        if (url.port())
            out += ":" + std::to_string(*url.port());
    } else if (!url.has_opaque_path() && url.pathname().starts_with("//")) {
        out += "/.";
    }
    out += url.pathname();
    if (url.query())
        out += "?" + std::string(*url.query());
    if (url.fragment())
        out += "#" + std::string(*url.fragment());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto read = tarnwick::testing::read_url_fuzz_input({data, size});
    std::optional<Url> base;
    if (read.base) {
        auto parsed = Url::parse(*read.base);
        check(parsed.has_value());
        base = std::move(*parsed);
    }
    const auto url = base ? Url::parse(read.input, *base) : Url::parse(read.input);
    if (!url) {
        check(!url.error().message().empty());
        return 0;
    }
    // The empty host has a form of its own; no other host is empty.
    if (url->host() && !std::holds_alternative<tarnwick::url::EmptyHost>(*url->host()))
        check(!url->hostname().empty());
    const std::string href = url->href();
    check(recompose(*url) == href);
    const auto again = Url::parse(href);
    check(again.has_value());
    check(again->href() == href);
    check(*again == *url);
    if (url->query())
        (void)tarnwick::url::parse_form_urlencoded(*url->query());
    return 0;
}
