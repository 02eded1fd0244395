// The reader against an independent one: Python's tomllib reads the same documents, and both must
// give the same data or both refuse. The documents are the table below and the fuzz seed corpus.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/toml_canonical.hpp"
#include "text/toml/reader.hpp"

namespace tarnwick::toml {
namespace {

namespace fs = std::filesystem;

// Valid and invalid documents stand side by side without a mark, since the other reader's answer
// is the expectation. The leap second and the two integers just outside the range at the end of
// the table have entries in differences.
const char* const documents[] = {
    "",
    "   \n\t\n# just a comment\n",
    "a = 1\nb = 'two'\nc = \"three\"\nd = true\ne = 1.5",
    "a.b.c = 1\na.b.d = 2\na.e = 3",
    "\"a\".'b'.\"c d\" = 1\n\"\" = 2\n'q' . x = 3",
    "a . b = 1\n a .\tc = 2",
    "é = 1",
    "a = \"\\b\\t\\n\\f\\r\\\"\\\\\\u0041\\U0001F600\\u00E9\"",
    "a = \"\\u0000\"",
    "a = \"\\e\"",
    "a = \"\\x41\"",
    "a = \"\\uDFFF\"",
    "a = \"\"\"\nfirst\nsecond\"\"\"",
    "a = \"\"\"\r\nwindows\r\nlines\r\n\"\"\"",
    "a = \"\"\"one \\\n\n    two \\\n three\"\"\"",
    "a = \"\"\"one \\  \n two\"\"\"",
    "a = \"\"\"one \\ x\"\"\"",
    "a = \"\"\"\"\"\"\"",
    "a = \"\"\"\"\"\"\"\"",
    "a = \"\"\"x\"\"\"\"\"",
    "a = \"\"\"x\"\"\"\"\"\"",
    "a = '''\nno \\escapes\\ here'''",
    "a = '''''a'''''",
    "a = ''''''''",
    "a = 'tab\there'",
    "a = 'bad\x01'",
    "a = \"bad\x7f\"",
    "a = \"\"\"bad\x0b\"\"\"",
    "a = 1 # fine\tcomment é",
    "a = 1 # bad \x00 comment",
    "a = 1 # bad \x7f comment",
    "a = 1\r\n",
    "a = 1\rb = 2",
    "a = \"\xc3\x28\"",
    "a = \"\xf4\x90\x80\x80\"",
    "a = [+99, -17, 0, -0, +0, 1_000_000]",
    "a = [0xdeadBEEF, 0xdead_beef, 0o01234567, 0o755, 0b11010110, 0b0, 0x0]",
    "a = 9223372036854775807\nb = -9223372036854775808\nc = 9223372036854775808",
    "a = 18446744073709551615",
    "a = 0xffffffffffffffff",
    "a = 01",
    "a = 0_1",
    "a = 1__2",
    "a = 1_",
    "a = _1",
    "a = -0x1",
    "a = 0x",
    "a = 0xg",
    "a = 0o8",
    "a = 0b2",
    "a = 0B1",
    "a = [1.0, 3.1415, -0.01, 5e+22, 1e06, -2E-2, 6.626e-34, 224_617.445_991, 1e1_0, 0.0e0]",
    "a = [-0.0, +0.0, 1e400, -1e400, 1e-400, 4.9e-324, 1.7976931348623157e308]",
    "a = [inf, +inf, -inf, nan, +nan, -nan]",
    "a = 1.",
    "a = .1",
    "a = 1.e1",
    "a = 1e",
    "a = 1e+",
    "a = 1.0e_1",
    "a = 01.5",
    "a = 0.1_",
    "a = Inf",
    "a = NaN",
    "a = true\nb = false",
    "a = TRUE",
    "a = truee",
    "a = 1979-05-27T07:32:00Z\nb = 1979-05-27T00:32:00-07:00\nc = 1979-05-27T00:32:00.999999+05:45",
    "a = 1979-05-27 07:32:00Z\nb = 1979-05-27t07:32:00z",
    "a = 1979-05-27T07:32:00\nb = 1979-05-27T00:32:00.999999\nc = 1979-05-27T00:32:00.1",
    "a = 1979-05-27\nb = 07:32:00\nc = 00:32:00.999999\nd = 23:59:59.123456789",
    "a = 2000-02-29\nb = 2100-12-31\nc = 0001-01-01",
    "a = 1900-02-29",
    "a = 2023-04-31",
    "a = 1979-00-27",
    "a = 1979-5-27",
    "a = 1979-05-27T7:32:00",
    "a = 1979-05-27T07:32",
    "a = 07:32",
    "a = 1979-05-27T25:00:00",
    "a = 1979-05-27T07:60:00",
    "a = 1979-05-27T07:32:00+24:00",
    "a = 1979-05-27T07:32:00+05",
    "a = 1979-05-27T07:32:00.",
    "a = 07:32:00Z",
    "a = 1979-05-27 # trailing comment",
    "a = [1979-05-27, 1979-05-27 07:32:00]",
    "a = []\nb = [1, 2, 3,]\nc = [ [1, 2], ['a', \"b\"], [1.5, true] ]",
    "a = [\n  1,\n  # comment\n  2, # another\n\n]",
    "a = [,]",
    "a = [1,,2]",
    "a = [1 2]",
    "a = [",
    "a = {}\nb = { x = 1, y = 'two' }\nc = { d.e = 1, d.f = 2 }",
    "a = { x = 1, }",
    "a = { x = 1\n}",
    "a = {\nx = 1}",
    "a = { x = 1, x = 2 }",
    "a = { b = { c = 1 } }\na.d = 2",
    "a = { b = 1 }\n[a.c]",
    "a = { b = 1 }\n[a]",
    "a = [{ b = 1 }]\n[[a]]",
    "[a]\nb = 1\n[a.c]\nd = 2\n[e.f.g]",
    "[a.b]\n[a]",
    "[a]\n[a]",
    "[a]\nb = 1\n[a.b]",
    "[a.b]\nc = 1\n[a]\nb.d = 2",
    "[a.b.c]\nz = 9\n[a]\nb.d = 1",
    "[a.b.c]\nz = 9\n[a]\nb.c.t = 1",
    "[fruit]\napple.color = 'red'\napple.taste.sweet = true\n[fruit.apple.texture]\nsmooth = true",
    "[fruit]\napple.color = 'red'\n[fruit.apple]",
    "[fruit]\napple.color = 'red'\n[fruit.apple.taste]\n[fruit.apple.taste]",
    "a.b = 1\n[a]",
    "a.b = 1\n[a.c]\nd = 1",
    "a = 1\n[a]",
    "a = 1\na.b = 2",
    "[ a . b ]\n[ \"c\" . 'd' ]",
    "[ [a] ]",
    "[a]b = 1",
    "[a] # comment\nb = 1",
    "[]",
    "[a.]",
    "[.a]",
    "[[a]]\nb = 1\n[[a]]\nb = 2\n[[a]]",
    "[[a]]\n[a.b]\nc = 1\n[[a.d]]\ne = 1\n[[a]]\n[a.b]\nc = 2",
    "[[a.b]]\n[a]\nc = 1",
    "[[a]]\n[a]",
    "[a]\n[[a]]",
    "a = []\n[[a]]",
    "[[a]]\na = 1",
    "[[a]]\n[[a.b]]\n[a.b.c]\nd = 1\n[[a.b]]\n[a.b.c]\nd = 2",
    "[a]\nb.c = 1\n[a.b.d]\ne = 1",
    "[[a]]\nb.c = 1\n[[a]]\nb.c = 2",
    "a = 1\nb = 2\n\n[t]\nc = 3 # end",
    "a = 1 b = 2",
    "a = ",
    "a",
    "= 1",
    "a = 1\n\"\"\"b\"\"\" = 2",
    "a = 'unterminated",
    "a = \"line\nbreak\"",
    "a = 1979-05-27T07:32:60Z",
    "a = 18446744073709551616",
    "a = -9223372036854775809",
};

// Where the two readers are meant to differ, and which side refuses.
struct Difference {
    // Compared with the whole text of a document, so it must match the table's entry character for
    // character or the difference is not recognised.
    const char* document;
    // True when our reader accepts and tomllib refuses, false for the reverse.
    bool ours_reads;
};
const Difference differences[] = {
    // The standard's grammar allows a leap second; tomllib refuses second 60.
    {"a = 1979-05-27T07:32:60Z", true},
    // tomllib keeps integers of any size; ours stop at -2^63 and 2^64-1, as the standard permits.
    {"a = 18446744073709551616", false},
    {"a = -9223372036854775809", false},
};

// The "ok " in front keeps data apart from a refusal, and the refusal carries no reason because
// the two readers word their errors differently.
std::string ours(const std::string& text)
{
    const auto doc = parse(text);
    return doc ? "ok " + testing::canonical_toml(doc->root) : "error";
}

// tomllib's answer for every document, one line each, from one run of Python.
std::vector<std::string> tomllib(const std::vector<std::string>& texts, const fs::path& dir)
{
    std::string command = fmt::format("python3 {}/toml/tomllib_dump.py", CORE_TEST_DATA);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Files are named by index and passed in that order, so line i of the output answers
        // texts[i].
        const fs::path file = dir / fmt::format("{}.toml", i);
        // Binary mode keeps \r\n and lone \r as they are; the temporary stream closes at the end
        // of the statement, so the file is complete before Python opens it.
        std::ofstream(file, std::ios::binary) << texts[i];
        command += " " + file.string();
    }
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty result makes the caller's comparison of sizes fail, so a failed start is not taken
    // for agreement.
    if (pipe == nullptr)
        return lines;
    std::string line;
    // int, not char, so that EOF differs from the byte 0xFF.
    for (int ch; (ch = std::fgetc(pipe)) != EOF;) {
        if (ch == '\n') {
            // Only a line closed by a newline counts; output cut off in mid-line leaves the list
            // short, which the caller's size check reports.
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(ch);
        }
    }
    // pclose waits for Python and gives its exit status, so a script that failed after printing is
    // noticed as well.
    EXPECT_EQ(pclose(pipe), 0);
    return lines;
}

// Reads the fuzz seed files, byte for byte, as further documents. A missing folder makes
// directory_iterator throw, which fails the test.
std::vector<std::string> corpus()
{
    std::vector<std::string> texts;
    const fs::path dir = fs::path(CORE_TEST_DATA) / "../../fuzz/corpus/toml_fuzz";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files.push_back(entry.path());
    // directory_iterator gives no fixed order; sorting keeps the numbering of the documents the
    // same from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return texts;
}

TEST(TomlPython, BothReadersGiveTheSameDataOrBothRefuse)
{
    std::vector<std::string> texts(std::begin(documents), std::end(documents));
    const std::size_t table_size = texts.size();
    for (std::string& text : corpus())
        texts.push_back(std::move(text));
    // Guards against an empty corpus folder, with which the test would pass on the table alone.
    ASSERT_GT(texts.size(), table_size);

    // The process id keeps test runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / fmt::format("toml_python_{}", ::getpid());
    fs::create_directories(dir);
    const std::vector<std::string> theirs = tomllib(texts, dir);
    // Removed before the assertion below, which would leave the test early and the files behind.
    fs::remove_all(dir);
    // Results are paired by index, so one line too few would misalign or overrun the loop.
    ASSERT_EQ(theirs.size(), texts.size());

    std::size_t agreed = 0, read = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string mine = ours(texts[i]);
        const Difference* known = nullptr;
        for (const Difference& d : differences)
            if (texts[i] == d.document)
                known = &d;
        if (known != nullptr) {
            // Both sides of a known difference are checked, so an entry fails as soon as either
            // reader changes its mind.
            EXPECT_EQ(mine != "error", known->ours_reads) << texts[i];
            EXPECT_EQ(theirs[i] != "error", !known->ours_reads) << texts[i];
            continue;
        }
        // Compares the data as well as acceptance: two refusals are equal because both are the
        // bare word "error".
        EXPECT_EQ(mine, theirs[i]) << "document:\n" << texts[i];
        agreed += mine == theirs[i];
        read += mine != "error";
    }
    // Known differences are left out of agreed and read, as the loop continues past the counters
    // for them.
    std::printf("tomllib and this reader agree on %zu documents (%zu read, %zu refused); %zu known "
                "differences\n",
                agreed, read, agreed - read, std::size(differences));
}

}  // namespace
}  // namespace tarnwick::toml
