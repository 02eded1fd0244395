/*
 * Drives OsRandom with replacement getrandom functions and with small files in place of the random
 * devices. The tests establish when a word comes from the call and when from the device, how bytes
 * form a word, and how failures are worded. The counter of calls is shared by the replacements
 * that change behaviour between calls, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "generate/random_below.hpp"
#include "generate/random_source.hpp"

namespace tarnwick {
namespace {

using generate::OsRandom;

// Stand-ins for getrandom. They keep their state in globals because the source takes a plain
// function pointer, as it does for the real call.
int calls = 0;

// The error number is a template argument, so each one yields its own plain function without
// needing a global.
template <int err>
ssize_t fails_with(void*, std::size_t, unsigned)
{
    errno = err;
    return -1;
}

ssize_t fails_without_errno(void*, std::size_t, unsigned)
{
    // Cleared so that no number left by an earlier call can be taken for the reason.
    errno = 0;
    return -1;
}

// No error and no progress: a reader that simply asked again would never end.
ssize_t gives_nothing(void*, std::size_t, unsigned)
{
    return 0;
}

// Claims one byte beyond the buffer and writes none; adding that to a position would run past the
// end.
ssize_t gives_more_than_asked(void*, std::size_t length, unsigned)
{
    return static_cast<ssize_t>(length + 1);
}

// Interrupted once, then one byte a call: 0x11, 0x22, 0x33, ...
ssize_t interrupted_then_byte_by_byte(void* buffer, std::size_t, unsigned)
{
    // The count rises before it is used below: the second call sees 2 and writes 0x11 * 1, the
    // fifth writes 0x44.
    if (calls++ == 0) {
        errno = EINTR;
        return -1;
    }
    *static_cast<std::uint8_t*>(buffer) = static_cast<std::uint8_t>(0x11 * (calls - 1));
    return 1;
}

// Works for the first draw, then is refused as not implemented.
ssize_t works_then_unsupported(void* buffer, std::size_t length, unsigned)
{
    if (calls++ > 0) {
        errno = ENOSYS;
        return -1;
    }
    std::memset(buffer, 0xab, length);
    return static_cast<ssize_t>(length);
}

// Gives each test its own directory. The readiness file exists from the start, while the device
// file is missing until a test writes it.
class OsRandomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls = 0;
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tarnwick-random-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
        write(readiness_, {0});
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Replaces a file of the same name, so a test can start again with fresh content.
    void write(const std::filesystem::path& name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream out(directory_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    OsRandom::Backend backend(ssize_t (*getrandom)(void*, std::size_t, unsigned))
    {
        // The backend holds only pointers into these strings, so they live in the fixture. The
        // next call replaces them, and a source built earlier must not open its paths after that.
        readiness_text_ = (directory_ / readiness_).string();
        device_text_ = (directory_ / device_).string();
        return {getrandom, readiness_text_.c_str(), device_text_.c_str()};
    }

    std::filesystem::path directory_;
    const std::filesystem::path readiness_ = "random";
    const std::filesystem::path device_ = "urandom";
    std::string readiness_text_, device_text_;
};

TEST_F(OsRandomTest, ShowsEachFailureOfGetrandom)
{
    struct Case {
        ssize_t (*getrandom)(void*, std::size_t, unsigned);
        const char* text;
    };
    // Errors with a number show the system's text for it; a missing number and an impossible count
    // have fixed texts.
    const std::vector<Case> cases = {
        {fails_with<EIO>, "Input/output error (os error 5)"},
        {fails_with<EFAULT>, "Bad address (os error 14)"},
        {fails_without_errno, "errno: did not return a positive value"},
        {gives_nothing, "unexpected situation"},
        {gives_more_than_asked, "unexpected situation"},
    };
    for (const Case& c : cases) {
        OsRandom source(backend(c.getrandom));
        auto drawn = generate::random_below(10, source);
        ASSERT_FALSE(drawn.has_value()) << c.text;
        EXPECT_EQ(drawn.error().message(), std::string("random source: ") + c.text);
    }
}

TEST_F(OsRandomTest, RepeatsInterruptedCallsAndContinuesShortReads)
{
    OsRandom source(backend(interrupted_then_byte_by_byte));
    auto word = source.next_word();
    ASSERT_TRUE(word.has_value()) << word.error();
    EXPECT_EQ(*word, 0x44332211u);  // little-endian
    // One interrupted call and four of one byte each.
    EXPECT_EQ(calls, 5);
}

// The device is opened once: the second word continues where the first ended.
TEST_F(OsRandomTest, FallsBackToTheDeviceWhereGetrandomIsAbsentOrRefused)
{
    // The cast gives the null pointer the same type as the functions, which the deduced list
    // needs.
    for (auto* getrandom : {static_cast<ssize_t (*)(void*, std::size_t, unsigned)>(nullptr), &fails_with<ENOSYS>,
                            &fails_with<EPERM>}) {
        write(device_, {1, 2, 3, 4, 5, 6, 7, 8});
        OsRandom source(backend(getrandom));
        auto first = source.next_word();
        ASSERT_TRUE(first.has_value()) << first.error();
        EXPECT_EQ(*first, 0x04030201u);
        auto second = source.next_word();
        ASSERT_TRUE(second.has_value()) << second.error();
        EXPECT_EQ(*second, 0x08070605u);
        // Eight bytes make two words; the third read meets the end of the file, which must be an
        // error and not a word of stale bytes.
        auto exhausted = source.next_word();
        ASSERT_FALSE(exhausted.has_value());
        EXPECT_EQ(exhausted.error(), "unexpected situation");
    }
}

TEST_F(OsRandomTest, KeepsGetrandomOnceItHasWorked)
{
    // The device is ready with a valid word, so falling back to it would succeed; the expected
    // error proves it is not consulted.
    write(device_, {1, 2, 3, 4});
    OsRandom source(backend(works_then_unsupported));
    auto first = source.next_word();
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(*first, 0xababababu);
    auto second = source.next_word();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Function not implemented (os error 38)");
}

TEST_F(OsRandomTest, ShowsADeviceThatDoesNotOpen)
{
    // The readiness file is there but the device is not. The second half below reverses this, as
    // the fallback needs both to open.
    OsRandom without_device(backend(fails_with<ENOSYS>));
    auto drawn = without_device.next_word();
    ASSERT_FALSE(drawn.has_value());
    EXPECT_EQ(drawn.error(), "No such file or directory (os error 2)");

    write(device_, {1, 2, 3, 4});
    std::filesystem::remove(directory_ / readiness_);
    OsRandom without_readiness(backend(fails_with<ENOSYS>));
    drawn = without_readiness.next_word();
    ASSERT_FALSE(drawn.has_value());
    EXPECT_EQ(drawn.error(), "No such file or directory (os error 2)");
}

// Threads racing on the first draw share one descriptor: every word of the file is read exactly
// once between them.
TEST_F(OsRandomTest, SharesOneDeviceBetweenThreads)
{
    constexpr std::uint32_t threads = 8, per_thread = 500;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word = 0; word < threads * per_thread; ++word) {
        // Lowest byte first, matching how the source assembles a word. The file thus holds the
        // numbers 0 to 3999.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    write(device_, bytes);
    OsRandom source(backend(fails_with<ENOSYS>));
    std::mutex drawn_lock;
    std::vector<std::uint32_t> drawn;
    // Declared after everything the threads use by reference, so that an early exit joins them
    // before those objects are destroyed.
    std::vector<std::jthread> workers;
    for (std::uint32_t t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            std::vector<std::uint32_t> mine;
            for (std::uint32_t i = 0; i < per_thread; ++i) {
                auto word = source.next_word();
                // A failed draw is left out here and shows up later as a wrong total.
                if (word)
                    mine.push_back(*word);
            }
            // Taken once per thread after its draws, so the lock does not put the racing reads in
            // sequence.
            const std::lock_guard lock(drawn_lock);
            drawn.insert(drawn.end(), mine.begin(), mine.end());
        });
    }
    // Destroying a jthread joins it; only then may the results be read without the lock.
    workers.clear();
    std::sort(drawn.begin(), drawn.end());
    ASSERT_EQ(drawn.size(), threads * per_thread);
    // Value i at position i means no word was lost, read twice or mixed from two reads.
    for (std::uint32_t i = 0; i < drawn.size(); ++i)
        ASSERT_EQ(drawn[i], i);
}

TEST(OsRandom, DrawsFromTheRealDevicesToo)
{
    // A null getrandom forces the path through the device files.
    OsRandom source({nullptr, "/dev/random", "/dev/urandom"});
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 8; ++i) {
        auto word = source.next_word();
        ASSERT_TRUE(word.has_value()) << word.error();
        words.push_back(*word);
    }
    std::sort(words.begin(), words.end());
    // Unique compares neighbours only, hence the sort. Eight words make 28 pairs, so a chance
    // repeat has odds of about 1 in 150 million.
    EXPECT_EQ(std::unique(words.begin(), words.end()), words.end());
}

}  // namespace
}  // namespace tarnwick
