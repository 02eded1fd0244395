// Our URL parser against Node's URL (the Standard's parser as browsers ship it): a table of hard
// inputs and the fuzz target's corpus go through both, and every component must agree, as must
// failure against success.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/process.hpp"
#include "support/url_fuzz_input.hpp"
#include "text/url/url.hpp"
#include "util/utf8.hpp"

namespace tarnwick::url {
namespace {

// One input for both parsers. No base means parsing the input alone, which differs from an empty
// base string, against which parsing fails.
struct Case {
    std::string input;
    std::optional<std::string> base;
};

// What both sides report: "fail", or the getters of the URL API in a fixed order.
using Outcome = std::vector<std::string>;

// An Outcome starts with "ok", so the name of element f is field_names[f - 1]. The order must
// match both node_script and ours().
constexpr std::array<std::string_view, 11> field_names = {
    "href", "protocol", "username", "password", "host", "hostname",
    "port", "pathname", "search", "hash", "origin",
};

// Reads one case per line from standard input and answers with one line each, in the same order.
// Everything travels as hex, so spaces and newlines inside a URL cannot break the framing. The '='
// before each value keeps an empty one visible as a word; without it, nodes() would lose that
// field and shift those after it. An empty input without a base arrives as " -", so skipping empty
// lines does not drop it.
constexpr std::string_view node_script = R"js(
const text = (hex) => Buffer.from(hex, 'hex').toString('utf8');
const hex = (s) => '=' + Buffer.from(s, 'utf8').toString('hex');
const out = [];
for (const line of require('fs').readFileSync(0, 'latin1').split('\n')) {
  if (line === '') continue;
  const [input, base] = line.split(' ');
  try {
    const u = base === '-' ? new URL(text(input)) : new URL(text(input), text(base));
    out.push(['ok', u.href, u.protocol, u.username, u.password, u.host, u.hostname, u.port,
              u.pathname, u.search, u.hash, u.origin].map((v, i) => (i ? hex(v) : v)).join(' '));
  } catch (e) {
    out.push('fail');
  }
}
process.stdout.write(out.join('\n') + '\n');
)js";

// Where Node's parser (Ada 2.9 in Node 20) parts from the Standard and ours follows it: the
// result ours must give, and why Node's differs.
struct KnownDisagreement {
    std::string_view input;
    std::optional<std::string_view> base;
    std::string_view href;  // "fail" for a failure
    std::string_view why;
};

constexpr std::array<KnownDisagreement, 4> known_disagreements{{
    {"http://xn--ss-/", std::nullopt, "fail",
     "UTS #46: a Punycode label that decodes to ASCII only is an error; Node's IDNA accepts it"},
    {"http://1\u05d0/", std::nullopt, "fail",
     "Bidi rule 1 (RFC 5893): a right-to-left label must not start with a European digit"},
    {"http://\u0661.\u0662/", std::nullopt, "fail",
     "Bidi rule 1 (RFC 5893): nor with an Arabic-Indic digit"},
    {"http://\U00011F00/", std::nullopt, "fail",
     "U+11F00 KAWI SIGN CANDRABINDU is a combining mark, which cannot start a label"},
}};

// One more, by its shape rather than its input: a ".." (in any of its forms) that empties the path
// of a URL that is not special leaves one empty segment, so the path is "/"; Node leaves no
// segment at all ("foo:/.." is "foo:/", Node says "foo:"), while it keeps the segment after
// "foo:/a/.." and "foo:/.".
bool is_emptied_path_disagreement(const Outcome& mine, const Outcome& theirs)
{
    // Counted with "ok" at 0 and href at 1. The size test below also turns away a "fail" outcome,
    // which has one element.
    constexpr std::size_t pathname = 8;
    if (mine.size() != theirs.size() || mine.size() <= pathname || mine[pathname] != "/" || !theirs[pathname].empty())
        return false;
    // Starts after href, which has to differ because it contains the path; every other component
    // must match.
    for (std::size_t f = 2; f < mine.size(); ++f)
        if (f != pathname && mine[f] != theirs[f])
            return false;
    // Our href must become Node's by removing a single slash. Each position is tried because a
    // query or fragment may follow the path: "foo:/?q" against "foo:?q" matches at index 4.
    for (std::size_t at = 0; at < mine[1].size(); ++at)
        if (mine[1][at] == '/' && std::string(mine[1]).erase(at, 1) == theirs[1])
            return true;
    return false;
}

const KnownDisagreement* known_disagreement(const Case& c)
{
    // Input and base must both match exactly, and a missing base matches only a missing base. The
    // same input against another base is compared in the ordinary way.
    for (const KnownDisagreement& known : known_disagreements)
        if (known.input == c.input && known.base == c.base)
            return &known;
    return nullptr;
}

std::string to_hex(std::string_view bytes)
{
    std::string out;
    // The cast keeps bytes from 0x80 up positive where char is signed; otherwise 0xC3 would be
    // formatted as a negative number instead of "c3".
    for (const char c : bytes)
        out += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return out;
}

std::string from_hex(std::string_view hex)
{
    std::string out;
    // Takes two digits at a time, so "c3a9" gives the bytes C3 and A9. An odd last digit is
    // ignored, and a pair that does not start with a hex digit makes stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// The table's escapes: \t \n \r \0 \\ \xHH \u{H...}.
std::string unescape(std::string_view line)
{
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A backslash at the very end of a line has nothing to escape and stands for itself.
        if (line[i] != '\\' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        const char kind = line[++i];
        if (kind == 'x') {
            // Adds a raw byte, so a table line can hold broken UTF-8. Here i is at the 'x'; moving
            // it by two leaves it on the last digit, and the loop steps past.
            out += from_hex(line.substr(i + 1, 2));
            i += 2;
        } else if (kind == 'u') {
            const std::size_t close = line.find('}', i);
            kdbxmill::utf8_append(out, static_cast<char32_t>(std::stoul(std::string(line.substr(i + 2, close - i - 2)), nullptr, 16)));
            i = close;
        } else {
            // The two strings pair up by position. The second needs its length given because it
            // contains a NUL, where a length taken from the literal would stop at 3.
            constexpr std::string_view from = "tnr0\\", to{"\t\n\r\0\\", 5};
            const std::size_t at = from.find(kind);
            EXPECT_NE(at, std::string_view::npos) << "unknown escape in " << line;
            out += at == std::string_view::npos ? kind : to[at];
        }
    }
    return out;
}

std::vector<Case> read_table()
{
    std::ifstream file(std::string(CORE_TEST_DATA) + "/url/node_cases.txt");
    std::vector<Case> cases;
    std::optional<std::string> base;
    for (std::string line; std::getline(file, line);) {
        // A comment needs a space after the '#' or nothing at all, so a line such as "#frag"
        // remains an input.
        if (line.empty() || line == "#" || line.starts_with("# "))
            continue;
        // A base holds for all inputs after it until the next such line; "none" clears it.
        if (line.starts_with("base: ")) {
            const std::string text = line.substr(6);
            base = text == "none" ? std::nullopt : std::optional(unescape(text));
            continue;
        }
        cases.push_back({unescape(line), base});
    }
    return cases;
}

std::vector<Case> read_corpus()
{
    const std::filesystem::path dir = std::filesystem::path(CORE_TEST_DATA) / "../../fuzz/corpus/url_fuzz";
    std::vector<Case> cases;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        // Splits the file's bytes into an input and an optional base. Both are copied into the
        // Case, since bytes lasts for one turn of the loop.
        const auto read = testing::read_url_fuzz_input(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        cases.push_back({std::string(read.input),
                         read.base ? std::optional(std::string(*read.base)) : std::nullopt});
    }
    return cases;
}

Outcome ours(const Case& c)
{
    std::optional<Url> base;
    // A base that does not parse fails the whole case, even if the input is absolute, as the URL
    // constructor in the script throws for it.
    if (c.base) {
        auto parsed = Url::parse(*c.base);
        if (!parsed)
            return {"fail"};
        base = std::move(*parsed);
    }
    const auto url = base ? Url::parse(c.input, *base) : Url::parse(c.input);
    if (!url)
        return {"fail"};
    // A missing port becomes an empty string, as in the URL API, and then host carries no colon
    // either.
    const std::string port = url->port() ? std::to_string(*url->port()) : "";
    return {"ok", url->href(), std::string(url->scheme()) + ":", std::string(url->username()),
            std::string(url->password()), url->hostname() + (port.empty() ? "" : ":" + port),
            url->hostname(), port, url->pathname(), url->search(), url->hash(), url->origin()};
}

std::vector<Outcome> nodes(const std::vector<Case>& cases)
{
    std::string request;
    // All cases go to a single Node process, and answers are matched to cases by position alone.
    for (const Case& c : cases)
        request += fmt::format("{} {}\n", to_hex(c.input), c.base ? to_hex(*c.base) : "-");
    const auto result = kdbxmill::testing::run_process({"node", "-e", std::string(node_script)}, request);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<Outcome> outcomes;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        Outcome outcome;
        // The first word is the plain status; the others lose their '=' before decoding, so a lone
        // "=" becomes an empty field.
        for (std::string word; words >> word;)
            outcome.push_back(outcome.empty() ? word : from_hex(std::string_view(word).substr(1)));
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::string describe(const Case& c)
{
    std::string out = "input \"";
    for (const char ch : c.input) {
        const auto byte = static_cast<unsigned char>(ch);
        // Control characters and backslashes are shown as \xHH, so the message stays on one line
        // and an escape cannot be mistaken for input text. Bytes from 0x80 up pass unchanged.
        out += byte < 0x20 || byte == 0x7F || ch == '\\' ? fmt::format("\\x{:02x}", byte) : std::string(1, ch);
    }
    return out + "\"" + (c.base ? " against \"" + *c.base + "\"" : " without a base");
}

// known counts both the listed inputs and the emptied paths. Cases with an unexplained difference
// are in neither number, so the sum falls short of the case count.
struct Tally {
    std::size_t agreed = 0;
    std::size_t known = 0;
};

// Runs every case through both parsers and counts the agreements and the known disagreements;
// every other difference fails the test.
Tally compare(const std::vector<Case>& cases)
{
    const std::vector<Outcome> theirs = nodes(cases);
    // Does not stop the test on a mismatch, so the loop below is bounded by both sizes.
    EXPECT_EQ(theirs.size(), cases.size());
    std::size_t agreed = 0;
    std::size_t emptied_paths = 0;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < cases.size() && i < theirs.size(); ++i) {
        const Outcome mine = ours(cases[i]);
        // Looked up before the outcomes are compared, so a listed input is held to the href in the
        // table even when Node gives the same result. Such agreement is printed, not failed.
        if (const KnownDisagreement* known = known_disagreement(cases[i])) {
            EXPECT_EQ(mine.front() == "fail" ? "fail" : mine[1], known->href) << describe(cases[i]);
            if (mine == theirs[i])
                std::cout << "Node now agrees on " << describe(cases[i]) << "\n";
            ++listed;
            continue;
        }
        if (mine == theirs[i]) {
            ++agreed;
            continue;
        }
        if (is_emptied_path_disagreement(mine, theirs[i])) {
            ++emptied_paths;
            continue;
        }
        // When one side failed there are no components to compare, so the statuses and any href
        // are reported instead.
        if (mine.front() != theirs[i].front()) {
            ADD_FAILURE() << describe(cases[i]) << ": ours " << mine.front() << (mine.size() > 1 ? " " + mine[1] : "")
                          << ", Node " << theirs[i].front() << (theirs[i].size() > 1 ? " " + theirs[i][1] : "");
            continue;
        }
        // Each differing component gets its own failure, so one bad host can also show up under
        // href, hostname and origin.
        for (std::size_t f = 1; f < mine.size() && f < theirs[i].size(); ++f)
            if (mine[f] != theirs[i][f])
                ADD_FAILURE() << describe(cases[i]) << ": " << field_names[f - 1] << " ours \"" << mine[f]
                              << "\", Node \"" << theirs[i][f] << "\"";
    }
    return {agreed, listed + emptied_paths};
}

TEST(UrlAgainstNode, HardInputsAgree)
{
    const std::vector<Case> cases = read_table();
    // A table file that cannot be opened gives no cases, and comparing none would pass; the
    // minimum rules that out.
    ASSERT_GE(cases.size(), 400u);
    const Tally tally = compare(cases);
    EXPECT_EQ(tally.agreed + tally.known, cases.size());
    std::cout << tally.agreed << " of " << cases.size() << " table inputs agree with Node, " << tally.known
              << " known disagreements\n";
}

TEST(UrlAgainstNode, FuzzCorpusAgrees)
{
    const std::vector<Case> cases = read_corpus();
    // An empty corpus directory would likewise compare nothing and pass.
    ASSERT_FALSE(cases.empty());
    const Tally tally = compare(cases);
    EXPECT_EQ(tally.agreed + tally.known, cases.size());
    std::cout << tally.agreed << " of " << cases.size() << " corpus inputs agree with Node, " << tally.known
              << " known disagreements\n";
}

}  // namespace
}  // namespace tarnwick::url
