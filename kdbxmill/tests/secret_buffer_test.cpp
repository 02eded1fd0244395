/*
 * Checks that secret buffers zero their memory before giving it back, and that read_all_secret
 * collects a stream into such a buffer. The fixture installs observe as release hook around each
 * test; it logs every released block in releases, where the tests look for count, capacity and
 * wiping. ScriptedReader stands in for a stream and plays back deliveries and errors, so that
 * short reads, interruptions and failures can be staged exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

#include "support/bytes.hpp"
#include "util/byte_reader.hpp"
#include "util/secret.hpp"

namespace kdbxmill {
namespace {

// Records every block a secret buffer gives back, and whether it was all zeros at that moment.
struct Release {
    // For comparing addresses only; the memory has been given back by the time a test reads this.
    const std::uint8_t* block;
    std::size_t capacity;
    bool wiped;
};
std::vector<Release> releases;

void observe(const std::uint8_t* block, std::size_t capacity)
{
    // The zero check has to happen here, while the block can still be read, and covers its full
    // capacity rather than the used length.
    releases.push_back({block, capacity, std::all_of(block, block + capacity, [](std::uint8_t b) { return b == 0; })});
}

class SecretBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is global, so entries from an earlier test have to be cleared first.
        releases.clear();
        secret_testing::set_release_observer(observe);
    }
    void TearDown() override { secret_testing::set_release_observer(nullptr); }
};

using testing::bytes_of;

// Needing 6 bytes with a capacity of 5 doubles the block to 10, and the outgrown block must be
// released wiped.
TEST_F(SecretBufferTest, GrowthDoublesAndWipesTheOldBlock)
{
    SecretBytes buffer;
    buffer.extend(bytes_of("abcde"));
    EXPECT_EQ(buffer.capacity(), 5u);
    EXPECT_EQ(buffer.size(), 5u);
    const std::uint8_t* first_block = buffer.data();

    buffer.extend(bytes_of("f"));
    EXPECT_EQ(buffer.capacity(), 10u);
    EXPECT_EQ(buffer.view(), "abcdef");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].block, first_block);
    EXPECT_EQ(releases[0].capacity, 5u);
    EXPECT_TRUE(releases[0].wiped);

    // A large append skips straight to what is needed.
    buffer.extend(std::vector<std::uint8_t>(100, 'x'));
    // 6 bytes held plus 100 new ones need 106, more than the doubled capacity of 20.
    EXPECT_EQ(buffer.capacity(), 106u);
}

// Nine bytes in a capacity of 16, with an empty append in between: the data pointer stays the same
// and nothing is released.
TEST_F(SecretBufferTest, AppendWithinCapacityKeepsTheBlock)
{
    SecretBytes buffer = SecretBytes::with_capacity(16);
    const std::uint8_t* block = buffer.data();
    buffer.extend(bytes_of("12345678"));
    buffer.extend(bytes_of(""));
    buffer.extend(bytes_of("9"));
    EXPECT_EQ(buffer.data(), block);
    EXPECT_EQ(buffer.capacity(), 16u);
    EXPECT_EQ(buffer.view(), "123456789");
    EXPECT_TRUE(releases.empty());
}

// Covers the reserve, spare, commit sequence: bytes written into the spare room join the contents
// only once commit counts them.
TEST_F(SecretBufferTest, FillingInPlaceThroughTheSpareRoom)
{
    SecretBytes buffer;
    buffer.extend(bytes_of("ab"));
    const std::uint8_t* first_block = buffer.data();
    // The argument is the total capacity wanted, not extra room, so 2 bytes in use leave 6 spare.
    buffer.reserve(8);
    EXPECT_EQ(buffer.capacity(), 8u);
    EXPECT_EQ(buffer.view(), "ab");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].block, first_block);
    EXPECT_TRUE(releases[0].wiped);

    buffer.reserve(4);  // never shrinks
    EXPECT_EQ(buffer.capacity(), 8u);

    const std::span<std::uint8_t> spare = buffer.spare();
    ASSERT_EQ(spare.size(), 6u);
    spare[0] = 'c';
    spare[1] = 'd';
    buffer.commit(2);
    EXPECT_EQ(buffer.view(), "abcd");
    EXPECT_EQ(buffer.spare().size(), 4u);
    // Only 4 spare bytes remain, so committing 5 ends the process. The death test runs the
    // statement in a child process.
    EXPECT_DEATH(buffer.commit(5), "SecretBytes::commit beyond the capacity");
}

// The inner scope makes the destructor run before the checks. At that point the length is 3 but 61
// more bytes hold 0xBB, so wiping by length alone would be caught. The single release also shows
// that resize kept the block.
TEST_F(SecretBufferTest, DropWipesTheWholeCapacityIncludingStaleTail)
{
    {
        SecretBytes buffer = SecretBytes::with_capacity(64);
        buffer.extend(std::vector<std::uint8_t>(64, 0xAA));
        buffer.resize(3);  // the bytes beyond the length were wiped by the shrink; refill them
        std::fill(buffer.data() + 3, buffer.data() + 64, 0xBB);
    }
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].capacity, 64u);
    EXPECT_TRUE(releases[0].wiped);
}

// Move assignment releases the target's old block once, wiped, and leaves the source without
// capacity. clone() gives equal contents in separate storage.
TEST_F(SecretBufferTest, ReplacementAndMoveWipeTheDisplacedBuffer)
{
    SecretBytes a(bytes_of("first secret"));
    SecretBytes b(bytes_of("second"));
    a = std::move(b);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_TRUE(releases[0].wiped);
    EXPECT_EQ(a.view(), "second");
    EXPECT_EQ(b.capacity(), 0u);

    SecretText text("protected value");
    SecretText moved = std::move(text);
    EXPECT_EQ(moved.view(), "protected value");
    SecretText copy = moved.clone();
    EXPECT_NE(copy.bytes().data(), moved.bytes().data());
    EXPECT_EQ(copy, moved);
}

// Dropping empties the optional itself. The byte buffer's wipe is seen through the release log,
// the fixed-size key's by looking at its slot.
TEST_F(SecretBufferTest, SlotDropsLeaveSlotsAbsent)
{
    OptionalSecretBytes bytes = SecretBytes(bytes_of("key file"));
    drop_secret_bytes(bytes);
    EXPECT_FALSE(bytes.has_value());
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_TRUE(releases[0].wiped);

    OptionalSecretText text = SecretText("password");
    drop_secret_bytes(text);
    EXPECT_FALSE(text.has_value());

    std::array<std::uint8_t, 32> raw;
    raw.fill(7);
    OptionalSecretKey32 key = SecretKey32(raw);
    SecretKey32* in_place = &*key;
    drop_secret_key32(key);
    EXPECT_FALSE(key.has_value());
    // The slot's storage is still ours to look at: the bytes are zero.
    const auto* stored = in_place->span().data();
    EXPECT_TRUE(std::all_of(stored, stored + 32, [](std::uint8_t b) { return b == 0; }));
}

// A reader that plays back a script of results.
class ScriptedReader final : public ByteReader {
public:
    struct Step {
        std::size_t bytes = 0;  // deliver this many bytes (capped by the request) ...
        int error = 0;          // ... or fail with this errno
    };
    explicit ScriptedReader(std::deque<Step> steps) : steps_(std::move(steps)) {}

    // A step larger than the request is spread over several calls, and an exhausted script returns
    // 0, the end of the stream. Byte values count up across steps and wrap at 256, so lost or
    // reordered data shows.
    Result<std::size_t, IoError> read(std::span<std::uint8_t> out) override
    {
        requests.push_back(out.size());
        if (steps_.empty())
            return 0;
        Step& step = steps_.front();
        if (step.error != 0) {
            // Copied first, because step refers into the deque and pop_front destroys it.
            const int error = step.error;
            steps_.pop_front();
            return fail(IoError::from_errno(error));
        }
        const std::size_t n = std::min(step.bytes, out.size());
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(next_++);
        step.bytes -= n;
        if (step.bytes == 0)
            steps_.pop_front();
        return n;
    }

    std::vector<std::size_t> requests;

private:
    std::deque<Step> steps_;
    unsigned next_ = 0;
};

// With requests of 8192 the script hands out 8192, 8192 and 3616 bytes, then 0. The request size
// must stay the same throughout.
TEST_F(SecretBufferTest, ReadAllDeliversEverythingInOrder)
{
    ScriptedReader reader({{20000, 0}});
    auto read = read_all_secret(reader);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 20000u);
    for (std::size_t i = 0; i < 20000; ++i)
        ASSERT_EQ(read->data()[i], static_cast<std::uint8_t>(i));
    EXPECT_TRUE(std::all_of(reader.requests.begin(), reader.requests.end(),
                            [](std::size_t n) { return n == 8192; }));
}

// EINTR is retried inside read_all_secret and never reaches the caller.
TEST_F(SecretBufferTest, ReadAllRetriesInterruptedReads)
{
    ScriptedReader reader({{0, EINTR}, {10, 0}});
    auto read = read_all_secret(reader);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 10u);
}

TEST_F(SecretBufferTest, ReadAllFailureWipesWhatWasRead)
{
    ScriptedReader reader({{100, 0}, {0, EIO}});
    auto read = read_all_secret(reader);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), "Input/output error (os error 5)");
    // all_of is true for an empty range, so the check below needs at least one release to mean
    // anything.
    ASSERT_FALSE(releases.empty());
    EXPECT_TRUE(std::all_of(releases.begin(), releases.end(), [](const Release& r) { return r.wiped; }));
}

// End of stream on the first read is a success with an empty buffer, not an error.
TEST_F(SecretBufferTest, ReadAllOfEmptyStreamIsPresentAndEmpty)
{
    ScriptedReader reader({});
    auto read = read_all_secret(reader);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->empty());
}

}  // namespace
}  // namespace kdbxmill
