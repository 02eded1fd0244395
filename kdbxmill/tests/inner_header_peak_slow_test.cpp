// Attachments as large as the inflation limit allows, in small files: the memory an open takes at
// its peak, measured in a child process that does nothing else, stays near the limit itself.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "format/compression/compression.hpp"
#include "format/database_file.hpp"
#include "support/kdbx4_container.hpp"
#include "support/large_gzip.hpp"
#include "support/sample_database.hpp"
#include "support/test_constants.hpp"

namespace kdbxmill {
namespace {

using testing::GzipRun;
using testing::password_key;
using testing::test_password;

constexpr std::uint64_t limit = GZipCompression::max_inflated_size;

std::string record(std::uint8_t type, std::uint32_t length, std::string_view data = {})
{
    std::string out(1, static_cast<char>(type));
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((length >> (8 * i)) & 0xFF);
    return out + std::string(data);
}

// A KDBX 4 file whose inner header holds binaries of these sizes (zeros, each its flags byte
// first), then a document without entries.
std::vector<std::uint8_t> file_with_binaries(const std::vector<std::uint32_t>& sizes, bool is_protected)
{
    testing::ContainerRecipe recipe;
    recipe.config = testing::config_with();
    recipe.config.inner_cipher = InnerCipherConfig::ChaCha20;
    std::vector<GzipRun>& runs = recipe.inner_header_runs;
    runs.push_back({record(1, 4, std::string("\x03\x00\x00\x00", 4)) + record(2, 32, std::string(32, '\x33'))});
    for (const std::uint32_t size : sizes) {
        runs.push_back({record(3, size + 1, is_protected ? "\x01" : std::string(1, '\0'))});
        runs.push_back({std::string(1, '\0'), size});
    }
    runs.push_back({record(0, 0)});
    recipe.document_runs = {{"<KeePassFile><Meta/><Root><Group>" + std::string(testing::nil_uuid_element) +
                             "<Name>r</Name></Group></Root></KeePassFile>"}};
    return testing::write_container(recipe, password_key(test_password));
}

std::uint64_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

struct Measured {
    std::string outcome;    // "opened: " and the attachments' sizes, or the open's error
    std::uint64_t growth;   // the child's peak resident size beyond what it started with
};

// The open runs in a child, so that its peak is its own: the parent's memory (and whatever the
// allocator kept from earlier cases) does not count, and the child's ends with it.
Measured open_in_child(const std::vector<std::uint8_t>& file)
{
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const std::uint64_t before = resident_bytes();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        const auto opened = Database::parse(file, password_key(test_password), kdbxmill::system_clock());
        std::string said;
        if (opened) {
            said = "opened:";
            for (const auto& [id, attachment] : opened->attachments)
                said += " " + std::to_string(attachment.data.bytes().size());
        } else {
            said = opened.error().message();
        }
        [[maybe_unused]] const auto written = ::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    EXPECT_EQ(::wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::uint64_t peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    return {said, peak > before ? peak - before : 0};
}

// About 1.2 times the limit: the attachments themselves, once, and what a process needs around
// them (under AddressSanitizer, its shadow of an eighth of the memory touched).
constexpr std::uint64_t allowed_growth = limit * 12 / 10;

TEST(InnerHeaderPeak, OneBinaryNearlyAsLargeAsTheLimit)
{
    constexpr std::uint32_t size = limit - 4096;
    for (const bool is_protected : {false, true}) {
        SCOPED_TRACE(is_protected ? "protected" : "plain");
        const auto file = file_with_binaries({size}, is_protected);
        EXPECT_LT(file.size(), std::size_t{4} << 20);
        const Measured measured = open_in_child(file);
        EXPECT_EQ(measured.outcome, "opened: " + std::to_string(size));
        EXPECT_LT(measured.growth, allowed_growth) << measured.growth;
        std::printf("one binary of %u bytes, %s: peak growth %llu bytes (%.2f of the limit)\n", size,
                    is_protected ? "protected" : "plain", static_cast<unsigned long long>(measured.growth),
                    static_cast<double>(measured.growth) / limit);
    }
}

// Together past the limit: refused for that, once the limit is reached, with no more memory.
TEST(InnerHeaderPeak, TwoBinariesPastTheLimitTogether)
{
    constexpr std::uint32_t size = 700u << 20;
    for (const bool is_protected : {false, true}) {
        SCOPED_TRACE(is_protected ? "protected" : "plain");
        const auto file = file_with_binaries({size, size}, is_protected);
        const Measured measured = open_in_child(file);
        EXPECT_EQ(measured.outcome, "the database inflates past the 1073741824 bytes allowed");
        EXPECT_LT(measured.growth, allowed_growth) << measured.growth;
        std::printf("two binaries of %u bytes, %s: peak growth %llu bytes (%.2f of the limit)\n", size,
                    is_protected ? "protected" : "plain", static_cast<unsigned long long>(measured.growth),
                    static_cast<double>(measured.growth) / limit);
    }
}

// A binary whose length says more than the data holds is cut short, whatever it says.
TEST(InnerHeaderPeak, ALengthThatLiesCostsNoMoreThanTheLimit)
{
    testing::ContainerRecipe recipe;
    recipe.config = testing::config_with();
    recipe.inner_header_runs = {{record(1, 4, std::string("\x03\x00\x00\x00", 4)) + record(2, 32, std::string(32, 'k')) +
                                 record(3, 0xFFFFFFFF, "\x01")}};
    recipe.document_runs = {{"<KeePassFile/>"}};
    const auto file = testing::write_container(recipe, password_key(test_password));
    const Measured measured = open_in_child(file);
    EXPECT_EQ(measured.outcome, "Unexpected end of file while parsing inner header");
    EXPECT_LT(measured.growth, allowed_growth) << measured.growth;
}

}  // namespace
}  // namespace kdbxmill
