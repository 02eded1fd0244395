// What Node's URL cannot show: the failure of each kind with its text, the hosts as values, absent
// against empty parts, path edits, the percent-encode sets and the form reader.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/url/form_urlencoded.hpp"
#include "text/url/percent_encode.hpp"
#include "text/url/url.hpp"

namespace tarnwick::url {
namespace {

Url must_parse(std::string_view text)
{
    auto url = Url::parse(text);
    EXPECT_TRUE(url.has_value()) << text << ": " << (url ? "" : url.error().message());
    return url ? std::move(*url) : *Url::parse("invalid:");
}

struct FailureCase {
    std::string_view input;
    std::string_view base;  // empty: none
    std::string_view message;
};

TEST(UrlParse, EachFailureHasItsText)
{
    // Inputs are grouped by message. Some reach theirs indirectly: %C2%AD is a soft hyphen, which
    // domain mapping drops, so nothing is left of the host. %80 decodes to a byte that is not
    // UTF-8. 65536 is one above the largest port. In a.1 the last label is a number, which makes
    // the whole host an IPv4 candidate, and then "a" is no number. Bare words, and 1http with its
    // leading digit, have no scheme and so need a base.
    const FailureCase cases[] = {
        {"JBSWY3DPEHPK3PXP", "", "relative URL without a base"},
        {"", "", "relative URL without a base"},
        {"  \t ", "", "relative URL without a base"},
        {"//host/x", "", "relative URL without a base"},
        {"1http://a/", "", "relative URL without a base"},
        {"x", "mailto:a@b", "relative URL against a base with an opaque path"},
        {"?q", "data:,x", "relative URL against a base with an opaque path"},
        {"http://", "", "empty host"},
        {"https://user:pw@/x", "", "empty host"},
        {"http://:80/", "", "empty host"},
        {"foo://:80/", "", "empty host"},
        {"foo://user@/", "", "empty host"},
        {"http://%C2%AD/", "", "empty host"},
        {"http://a b/", "", "invalid domain character"},
        {"http://a%/", "", "invalid domain character"},
        {"http://a%00b/", "", "invalid domain character"},
        {"http://a%2fb/", "", "invalid domain character"},
        {"foo://a<b/", "", "invalid domain character"},
        {"file://ho st/", "", "invalid domain character"},
        {"http://xn--a/", "", "invalid international domain name"},
        {"http://a\u200db.com/", "", "invalid international domain name"},
        {"http://%80/", "", "invalid international domain name"},
        {"http://a:65536/", "", "invalid port number"},
        {"http://a:8x/", "", "invalid port number"},
        {"http://a:99999999999999999999/", "", "invalid port number"},
        {"http://1.2.3.256/", "", "invalid IPv4 address"},
        {"http://a.1/", "", "invalid IPv4 address"},
        {"http://1.2.3.4.5/", "", "invalid IPv4 address"},
        {"http://[::1/", "", "invalid IPv6 address"},
        {"http://[1::2::3]/", "", "invalid IPv6 address"},
        {"foo://[x]/", "", "invalid IPv6 address"},
    };
    for (const FailureCase& c : cases) {
        // A base that does not parse is reported by must_parse itself, so it cannot pass for the
        // failure of the input.
        const auto url = c.base.empty() ? Url::parse(c.input) : Url::parse(c.input, must_parse(c.base));
        // Must stop the test here, since error() on the next line may only be read when there is
        // no value.
        ASSERT_FALSE(url.has_value()) << c.input << " parsed as " << url->href();
        EXPECT_EQ(url.error().message(), c.message) << c.input;
    }
}

TEST(UrlParse, InputOfFourGibibytesIsRefusedBeforeItIsRead)
{
    // 2^32 is 4294967296, one more than a 32-bit offset can hold.
    constexpr std::size_t size = std::size_t{1} << 32;
    // Reserves address space only: untouched anonymous pages take no memory, so the test stays
    // cheap as long as the parser checks the length before it reads.
    void* block = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    const auto url = Url::parse(std::string_view(static_cast<const char*>(block), size));
    // Unmapped ahead of the assertions, because a failing ASSERT returns at once and would leave
    // the mapping behind.
    munmap(block, size);
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error().message(), "URLs more than 4 GB are not supported");
}

TEST(UrlParse, HostsComeOutAsValues)
{
    EXPECT_EQ(must_parse("http://EXAMPLE.com./").host(), Host{Domain{"example.com."}});
    // With two parts the last one fills the remaining 24 bits: 0x7f goes to the top byte and 1 to
    // the bottom, giving 0x7F000001.
    EXPECT_EQ(must_parse("http://0x7f.1/").host(), Host{Ipv4Address{0x7F000001}});
    // Six pieces are written in the address below, so "::" stands for the two zeros at positions 4
    // and 5.
    const Ipv6Address six{{1, 0, 0, 2, 0, 0, 3, 0}};
    EXPECT_EQ(must_parse("http://[1:0:0:2::3:0]/").host(), Host{six});
    // A scheme that is not special keeps its host as written: neither case nor escapes change.
    EXPECT_EQ(must_parse("foo://Ex%41mple/").host(), Host{OpaqueHost{"Ex%41mple"}});
    // For file URLs localhost means the same as no host name and becomes the empty host. An empty
    // host is still a host, unlike foo:/x below, which has no authority at all.
    EXPECT_EQ(must_parse("file://localhost/x").host(), Host{EmptyHost{}});
    EXPECT_EQ(must_parse("foo:///x").host(), Host{EmptyHost{}});
    EXPECT_FALSE(must_parse("foo:/x").host().has_value());
    EXPECT_FALSE(must_parse("mailto:a@b").host().has_value());
    EXPECT_EQ(must_parse("http://[::ffff:127.0.0.1]/").hostname(), "[::ffff:7f00:1]");
    // The longest run of zeros is shortened, not the first: five at the end win over two at the
    // start. A single zero is never shortened, as no_run shows.
    const Ipv6Address trailing_run{{0, 0, 1, 0, 0, 0, 0, 0}};
    const Ipv6Address no_run{{0, 1, 0, 1, 0, 1, 0, 1}};
    EXPECT_EQ(serialize_ipv6(trailing_run), "0:0:1::");
    EXPECT_EQ(serialize_ipv6(no_run), "0:1:0:1:0:1:0:1");
}

TEST(UrlParse, AbsentPartsDifferFromEmptyOnes)
{
    const Url bare = must_parse("http://a/");
    EXPECT_FALSE(bare.query().has_value());
    EXPECT_FALSE(bare.fragment().has_value());
    // search() gives "" for an empty query, so only query() and href() can tell "?" from no query.
    const Url empty = must_parse("http://a/?#");
    EXPECT_EQ(empty.query(), "");
    EXPECT_EQ(empty.fragment(), "");
    EXPECT_EQ(empty.search(), "");
    EXPECT_EQ(empty.href(), "http://a/?#");

    // Both the name and the password are empty here, which counts as no credentials in spite of
    // the ":@".
    const Url password_only = must_parse("http://:@a/");
    EXPECT_FALSE(password_only.has_credentials());
    const Url with = must_parse("https://us%20er:p%40ss@h/");
    EXPECT_TRUE(with.has_credentials());
    // The accessors give the encoded form, so a caller who needs the plain name has to decode it.
    EXPECT_EQ(with.username(), "us%20er");
    EXPECT_EQ(with.password(), "p%40ss");
}

TEST(UrlParse, PortsAndSchemes)
{
    // A port equal to the scheme's default is dropped while parsing. 443 stays under http, where
    // the default is 80, and its leading zero is ignored.
    EXPECT_EQ(must_parse("https://a:443/").port(), std::nullopt);
    EXPECT_EQ(must_parse("https://a/").port_or_default(), 443);
    EXPECT_EQ(must_parse("http://a:0443/").port(), 443);
    EXPECT_EQ(must_parse("foo://a/").port_or_default(), std::nullopt);
    EXPECT_TRUE(must_parse("WSS://a/").is_special());
    EXPECT_FALSE(must_parse("otpauth://totp/x").is_special());
    EXPECT_EQ(must_parse("OTPAUTH://totp/x").scheme(), "otpauth");
}

TEST(UrlParse, BytesThatAreNotUtf8ReadAsReplacementCharacters)
{
    // Each broken sequence becomes one U+FFFD, written %EF%BF%BD. The lone \xc3 does not swallow
    // the "#" after it, which still starts the fragment, and the two bytes of a cut-off three-byte
    // character give one replacement, not two.
    EXPECT_EQ(must_parse("http://a/\xff?\xc3#\xe2\x98").href(),
              "http://a/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
}

TEST(UrlParse, JoinAndCopy)
{
    const Url base = must_parse("https://h/dir/db.kdbx?x#y");
    EXPECT_EQ(base.join("db.kdbx.tmp")->href(), "https://h/dir/db.kdbx.tmp");
    EXPECT_EQ(base.join("../x")->href(), "https://h/x");
    // An empty reference keeps the path and query of the base but drops its fragment.
    EXPECT_EQ(base.join("")->href(), "https://h/dir/db.kdbx?x");

    Url copy = base;
    EXPECT_EQ(copy, base);
    copy.push_path_segment("more");
    EXPECT_NE(copy, base);
    EXPECT_EQ(base.href(), "https://h/dir/db.kdbx?x#y");
}

TEST(UrlParse, PathSegmentsCanBeReplaced)
{
    Url url = must_parse("https://h/dir/?q#f");
    // The slash at the end shows as an empty last segment. Popping it before the push avoids a
    // double slash, as in /dir//my.
    EXPECT_EQ(url.path_segments(), (std::vector<std::string_view>{"dir", ""}));
    url.pop_path_segment();
    // The path set alone leaves "/", "%" and "\" as they are, so they are added for text that must
    // stay one segment. Otherwise a "%" in a file name could read as the start of an escape.
    url.push_path_segment(percent_encode("my db%.kdbx", EncodeSet::path().with("/%\\")));
    EXPECT_EQ(url.href(), "https://h/dir/my%20db%25.kdbx?q#f");
    EXPECT_EQ(Url::parse(url.href())->href(), url.href());

    Url root = must_parse("https://h");
    // The first pop takes the one empty segment of "/", the second finds nothing to remove and
    // must do no harm.
    root.pop_path_segment();
    root.pop_path_segment();
    EXPECT_EQ(root.pathname(), "");
    root.push_path_segment("x");
    EXPECT_EQ(root.href(), "https://h/x");
}

TEST(UrlParseDeathTest, PathEditsThatBreakTheUrlAreProgrammingErrors)
{
    // EXPECT_DEATH runs its statement in a child process, so url is unchanged for the second
    // check. Dots written as %2E, in either case, count as a dot segment too.
    Url url = must_parse("https://h/dir/");
    EXPECT_DEATH(url.push_path_segment("a/b"), "a path segment holds a slash or is a dot segment");
    EXPECT_DEATH(url.push_path_segment("%2E%2e"), "a path segment holds a slash or is a dot segment");
    Url opaque = must_parse("mailto:a@b");
    EXPECT_DEATH(opaque.push_path_segment("x"), "a URL with an opaque path has no path segments");
}

TEST(PercentEncode, EachSetEncodesItsOwnCharacters)
{
    // Ends in a control byte, DEL and the two bytes of an e with acute accent, which every set
    // encodes. "%" is encoded only from component() on, so the smaller sets leave escapes already
    // present intact.
    const std::string_view all = " \"#<>?`{}/:;=@[\\]^|$%&+,!'()~*-._aZ09\x01\x7f\xc3\xa9";
    const struct {
        EncodeSet set;
        std::string_view encoded;
    } cases[] = {
        {EncodeSet::c0_control(), " \"#<>?`{}/:;=@[\\]^|$%&+,!'()~*-._aZ09%01%7F%C3%A9"},
        {EncodeSet::fragment(), "%20%22#%3C%3E?%60{}/:;=@[\\]^|$%&+,!'()~*-._aZ09%01%7F%C3%A9"},
        {EncodeSet::query(), "%20%22%23%3C%3E?`{}/:;=@[\\]^|$%&+,!'()~*-._aZ09%01%7F%C3%A9"},
        {EncodeSet::special_query(), "%20%22%23%3C%3E?`{}/:;=@[\\]^|$%&+,!%27()~*-._aZ09%01%7F%C3%A9"},
        {EncodeSet::path(), "%20%22%23%3C%3E%3F%60%7B%7D/:;=@[\\]^|$%&+,!'()~*-._aZ09%01%7F%C3%A9"},
        {EncodeSet::userinfo(),
         "%20%22%23%3C%3E%3F%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%5E%7C$%&+,!'()~*-._aZ09%01%7F%C3%A9"},
        {EncodeSet::component(),
         "%20%22%23%3C%3E%3F%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%5E%7C%24%25%26%2B%2C!'()~*-._aZ09%01%7F%C3%A9"},
        {EncodeSet::form_urlencoded(),
         "%20%22%23%3C%3E%3F%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%5E%7C%24%25%26%2B%2C%21%27%28%29%7E*-._aZ09%01%7F%C3%A9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent_encode(all, c.set), c.encoded);
}

TEST(PercentEncode, DecodingLeavesBrokenEscapesAlone)
{
    EXPECT_EQ(percent_decode("%41%zz%4").view(), "A%zz%4");
    // The first "%" is followed by "%4", which is not two hex digits, so it stays and reading goes
    // on one byte later, where %41 gives A.
    EXPECT_EQ(percent_decode("%%41%").view(), "%A%");
    // The length is given because the decoded text ends in a zero byte, at which a plain literal
    // would stop.
    EXPECT_EQ(percent_decode("%e2%98%83%00").view(), std::string_view("\xe2\x98\x83\0", 4));
}

TEST(FormUrlencoded, PairsAreSplitAndDecoded)
{
    // Empty stretches between "&" give no pair, but "=d" gives one with an empty name. Only the
    // first "=" splits, so "e==f" has the value "=f". A repeated name stays a pair of its own, in
    // input order.
    const std::vector<FormPair> pairs =
        parse_form_urlencoded("a=b&&c&=d&e==f&g+h=i+j%20k&%FF=%E2%98&a=second&");
    const std::vector<std::pair<std::string_view, std::string_view>> expected = {
        {"a", "b"}, {"c", ""}, {"", "d"}, {"e", "=f"}, {"g h", "i j k"},
        {"\xef\xbf\xbd", "\xef\xbf\xbd"}, {"a", "second"},
    };
    // Guards the indexing below, which runs over both lists.
    ASSERT_EQ(pairs.size(), expected.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].name.view(), expected[i].first) << i;
        EXPECT_EQ(pairs[i].value.view(), expected[i].second) << i;
    }
    EXPECT_TRUE(parse_form_urlencoded("").empty());
    EXPECT_TRUE(parse_form_urlencoded("&&&").empty());
}

}  // namespace
}  // namespace tarnwick::url
