/*
 * Writes small zip files into a temporary directory and reads them back through
 * open_export_archive and read_export_member. Data goes from write_zip to a path, from there to an
 * opened archive, and then to one member fetched by its decoded name under a byte limit. Some
 * tests patch the size or checksum of a finished zip, so that headers and data disagree. Failures
 * are compared by their full text, so a change of wording breaks these tests.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <string>

#include "import/archive/export_archive.hpp"
#include "import/archive/member_name.hpp"
#include "support/export_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::imports {
namespace {

using testing::ZipMember;

class ExportArchiveTest : public ::testing::Test {
protected:
    std::filesystem::path archive(const std::vector<ZipMember>& members)
    {
        const std::filesystem::path path = dir / "export.1pux";
        testing::write_zip(path, members);
        return path;
    }

    // The opening must succeed here, so the text returned belongs to the member read alone. A read
    // that succeeds against expectation gives an empty string, and the caller's comparison then
    // fails too.
    std::string read_error(const std::filesystem::path& path, std::string_view name, std::uint64_t limit)
    {
        auto opened = open_export_archive(path);
        EXPECT_TRUE(opened.has_value()) << opened.error();
        auto read = read_export_member(*opened, name, limit);
        EXPECT_FALSE(read.has_value());
        return read ? std::string() : read.error();
    }

    testing::TempDir dir;
};

TEST_F(ExportArchiveTest, NamesComeInArchiveOrderAndCp437NamesAreDecoded)
{
    const auto path = archive({
        {"export.data", "{}"},
        {"files/b__z\xc3\xa9.txt", "1"},             // UTF-8, flagged
        {"files/a__caf\x82 \x9c.txt", "2", true, true},  // CP437: é and £
        {"files/c__plain.txt", "3", false, true},
    });
    auto opened = open_export_archive(path);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(opened->member_names(), (std::vector<std::string>{"export.data", "files/b__z\xc3\xa9.txt",
                                                                "files/a__caf\xc3\xa9 \xc2\xa3.txt", "files/c__plain.txt"}));
    // The lookup goes by the decoded name, not by the raw bytes in the zip: 0x82 was written, the
    // UTF-8 pair for é is asked for.
    auto read = read_export_member(*opened, "files/a__caf\xc3\xa9 \xc2\xa3.txt", 10);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->view(), "2");
}

TEST_F(ExportArchiveTest, Cp437TableAgreesWithPython)
{
    std::string every;
    // The counter is an int because an unsigned byte would wrap from 0xFF to 0 and the loop would
    // not end.
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        every.push_back(static_cast<char>(byte));
    // python3 -c "print(bytes(range(128,256)).decode('cp437'))", line by line of 32 characters.
    EXPECT_EQ(member_name_text(every),
              "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
              "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
              "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
              "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0");
    // Bytes that are valid UTF-8 stay as they are; through the table, C3 A9 would become ├⌐
    // instead of é.
    EXPECT_EQ(member_name_text("already UTF-8: \xc3\xa9"), "already UTF-8: \xc3\xa9");
}

TEST_F(ExportArchiveTest, StoredAndDeflatedMembersReadWhole)
{
    std::string large(300'000, 'x');
    // Every seventh byte is a letter chosen by its position (0 gives a, 7 gives h, 28 gives c), so
    // bytes read out of place rarely compare equal.
    for (std::size_t i = 0; i < large.size(); i += 7)
        large[i] = static_cast<char>('a' + i % 26);
    const auto path = archive({{"stored", large, false}, {"deflated", large, true}, {"empty", "", true}});
    auto opened = open_export_archive(path);
    ASSERT_TRUE(opened.has_value());
    for (const char* name : {"stored", "deflated"}) {
        auto read = read_export_member(*opened, name, large.size());  // exactly the limit passes
        ASSERT_TRUE(read.has_value()) << name << ": " << read.error();
        EXPECT_EQ(read->view(), large) << name;
    }
    // Zero bytes do not exceed a limit of zero, so an empty member passes even then.
    auto empty = read_export_member(*opened, "empty", 0);
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_TRUE(empty->empty());
}

TEST_F(ExportArchiveTest, OpeningFailuresNameThePath)
{
    const std::filesystem::path missing = dir / "missing.1pux";
    auto opened = open_export_archive(missing);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), missing.string() + ": No such file or directory (os error 2)");

    const std::filesystem::path text = dir / "notes.1pux";
    testing::write_file(text, "this is no archive at all, just some text in a file");
    opened = open_export_archive(text);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), text.string() + " is not a 1PUX archive: Not a zip archive");

    // A file of no bytes counts as no archive, not as an archive without members.
    const std::filesystem::path empty = dir / "empty.1pux";
    testing::write_file(empty, "");
    opened = open_export_archive(empty);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), empty.string() + " is not a 1PUX archive: Not a zip archive");
}

TEST_F(ExportArchiveTest, MemberFaultsHaveTheirTexts)
{
    const auto path = archive({{"export.data", std::string(1000, 'a')}});
    // The name must match whole: export.dat begins the member's name and still finds nothing.
    EXPECT_EQ(read_error(path, "export.dat", 2000), "export.dat: No such file");
    EXPECT_EQ(read_error(path, "export.data", 999), "export.data is 1000 bytes, more than 999 bytes");
}

TEST_F(ExportArchiveTest, AMemberInflatingPastTheLimitIsStoppedThere)
{
    const auto path = archive({{"export.data", std::string(100'000, 'a'), true}, {"raw", std::string(5000, 'b'), false}});
    testing::patch_member_size(path, "export.data", 10);  // declared small, inflates to 100,000
    testing::patch_member_size(path, "raw", 10);
    // Both limits lie between the declared 10 bytes and the real size, so the declared size passes
    // the check and only counting the bytes as they come can stop the read. This holds for stored
    // members as for deflated ones.
    EXPECT_EQ(read_error(path, "export.data", 50'000), "export.data inflates past 50000 bytes");
    EXPECT_EQ(read_error(path, "raw", 4000), "raw inflates past 4000 bytes");
}

TEST_F(ExportArchiveTest, AMemberThatDisagreesWithItsHeadersIsRefused)
{
    const auto path = archive({{"short", "only twenty bytes...", true},
                               {"short_stored", "only twenty bytes...", false},
                               {"bad_crc", "checked bytes", true}});
    testing::patch_member_size(path, "short", 40);  // shorter than declared
    testing::patch_member_size(path, "short_stored", 40);
    testing::patch_member_crc(path, "bad_crc", 0x12345678);
    // The declared 40 bytes are within the limit of 100, but the data ends after 20.
    EXPECT_EQ(read_error(path, "short", 100), "short: Zip archive inconsistent");
    EXPECT_EQ(read_error(path, "short_stored", 100), "short_stored: Zip archive inconsistent");
    EXPECT_EQ(read_error(path, "bad_crc", 100), "bad_crc: CRC error");
}

TEST_F(ExportArchiveTest, AnEncryptedMemberIsUnreadable)
{
    // The second argument asks about writing encrypted members, not reading them. The skip must
    // come before archive(), which would have to write one.
    if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1))
        GTEST_SKIP() << "this libzip cannot write encrypted members";
    const auto path = archive({{"export.data", "{\"accounts\":[]}", true, false, true}});
    EXPECT_EQ(read_error(path, "export.data", 100), "export.data: No password provided");
}

}  // namespace
}  // namespace tarnwick::imports
