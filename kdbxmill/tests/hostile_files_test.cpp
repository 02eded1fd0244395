// Small, validly encrypted files built to hold an open for hours or to make it take gigabytes: each
// is refused, quickly and with a clear error.

#include <gtest/gtest.h>

#include "format/database_file.hpp"
#include "support/kdbx3_file.hpp"
#include "support/kdbx4_container.hpp"
#include "support/large_gzip.hpp"
#include "support/sample_database.hpp"
#include "support/test_constants.hpp"
#include "util/base64.hpp"

namespace kdbxmill {
namespace {

using testing::GzipRun;
using testing::open_error;
using testing::password_key;
using testing::test_password;

const std::string document_head =
    "<KeePassFile><Meta/><Root><Group>" + std::string(testing::nil_uuid_element) + "<Name>r</Name>";
const std::string document_tail = "</Group></Root></KeePassFile>";

// A KDBX 4 file around the runs of its document, between the head and the tail.
std::vector<std::uint8_t> kdbx4_file(std::vector<GzipRun> body)
{
    testing::ContainerRecipe recipe;
    recipe.config = testing::config_with();
    recipe.document_runs.push_back({document_head});
    recipe.document_runs.insert(recipe.document_runs.end(), body.begin(), body.end());
    recipe.document_runs.push_back({document_tail});
    return testing::write_container(recipe, password_key(test_password));
}

const std::string markup_fault = "Error parsing XML inside KDBX: a tag, comment or processing instruction is longer "
                                 "than the 16777216 bytes allowed, at line 1, column ";

// Expat rereads an unfinished piece of markup whenever more of the document comes: a 1 GiB
// comment in a 1 MB file once took hours to open.
TEST(HostileFiles, OneHugePieceOfMarkup)
{
    const std::size_t column = document_head.size() + 1;
    const std::size_t gib = std::size_t{1} << 30;
    const struct {
        std::vector<GzipRun> body;
        std::string fault;
    } cases[] = {
        {{{"<!--"}, {"x", gib - (1 << 20)}, {"-->"}}, markup_fault + std::to_string(column)},
        {{{"<Unknown a=\""}, {"x", std::size_t{64} << 20}, {"\"/>"}}, markup_fault + std::to_string(column)},
        {{{"<U"}, {"x", std::size_t{64} << 20}, {"/>"}}, markup_fault + std::to_string(column)},
    };
    for (const auto& [body, fault] : cases) {
        const auto file = kdbx4_file(body);
        EXPECT_LT(file.size(), std::size_t{2} << 20);
        EXPECT_EQ(open_error(file), fault);
    }
    // Character data arrives in pieces and has no such bound.
    const auto long_name = kdbx4_file({{"<Entry><UUID>AQAAAAAAAAAAAAAAAAAAAA==</UUID><String><Key>Notes</Key><Value>"},
                                       {"x", std::size_t{32} << 20},
                                       {"</Value></String></Entry>"}});
    const auto opened = Database::parse(long_name, password_key(test_password), kdbxmill::system_clock());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->entries.begin()->second.get("Notes")->size(), std::size_t{32} << 20);
}

// Skipped elements once had no depth limit: 40 million nested ones (a 272 KB file) took 7 GB.
TEST(HostileFiles, DeeplyNestedUnknownElements)
{
    const std::size_t depth = 40'000'000;
    const auto file =
        kdbx4_file({{"<Entry><UUID>AQAAAAAAAAAAAAAAAAAAAA==</UUID>"}, {"<a>", depth}, {"</a>", depth}, {"</Entry>"}});
    EXPECT_LT(file.size(), std::size_t{1} << 20);
    EXPECT_EQ(open_error(file), "Error parsing XML inside KDBX: XML is too deeply nested, recursion limit of 128 exceeded");
}

// Each binary of `Meta` may inflate to the whole limit, but all of them together (with the
// document) inflate no further: a 15 KB file once opened at 4 GB.
TEST(HostileFiles, MetaBinariesInflateWithinOneLimit)
{
    const std::size_t each = std::size_t{600} << 20;
    const std::string bomb = base64_encode(testing::gzip_of_zeros(each));
    std::string binaries;
    for (int id = 0; id < 2; ++id)
        binaries += "<Binary ID=\"" + std::to_string(id) + "\" Compressed=\"True\">" + bomb + "</Binary>";
    testing::Kdbx3FileRecipe recipe;
    recipe.document = "<KeePassFile><Meta><Binaries>" + binaries + "</Binaries></Meta><Root><Group>"
                      "<UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>r</Name></Group></Root></KeePassFile>";
    const auto file = testing::write_kdbx3_file(recipe, password_key(test_password));
    EXPECT_LT(file.size(), std::size_t{4} << 20);
    EXPECT_EQ(open_error(file), "Error unprotecting entry: the database inflates past the 1073741824 bytes allowed");
}

// A single flipped bit could give 2^37 rounds (half an hour), 2^64 - 1 never ends; no writer
// saves more than 2^32.
TEST(HostileFiles, AesKdfRoundsPastTheLimit)
{
    for (const std::uint64_t rounds : {(std::uint64_t{1} << 32) + 1, std::uint64_t{1} << 37, ~std::uint64_t{0}}) {
        testing::Kdbx3FileRecipe recipe;
        recipe.rounds = rounds;
        // Sealed with few rounds: only the header asks for the many.
        testing::Kdbx3FileRecipe sealed = recipe;
        sealed.rounds = 16;
        auto file = testing::write_kdbx3_file(sealed, password_key(test_password));
        const auto fields = testing::kdbx3_fields(recipe);
        const auto header = testing::kdbx3_header(fields);
        std::copy(header.begin(), header.end(), file.begin());
        EXPECT_EQ(open_error(file), "KDF rounds of " + std::to_string(rounds) + " is more than the 4294967296 allowed");
    }
}

}  // namespace
}  // namespace kdbxmill
