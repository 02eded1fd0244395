/*
 * Checks the framing that messages to and from the browser travel in: a four-byte little-endian
 * length, then that many body bytes. frame_of builds a frame, and take_frame removes the first
 * complete one from the front of a buffer that grows as bytes arrive. It has three outcomes: a
 * body, nothing yet, or an error for a length above max_frame_body.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/frame.hpp"
#include "support/byte_text.hpp"

namespace tarnwick::browser {
namespace {

using testing::text_of_bytes;

// Built by shifts, so the expected bytes do not depend on the machine's byte order: 0x010203 gives
// 3, 2, 1, 0.
std::vector<std::uint8_t> length_field(std::uint32_t length)
{
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

TEST(Frame, FramesAreALittleEndianLengthAndTheBody)
{
    const std::vector<std::uint8_t> frame = frame_of("{}");
    EXPECT_EQ(frame, (std::vector<std::uint8_t>{2, 0, 0, 0, '{', '}'}));
    const std::vector<std::uint8_t> long_frame = frame_of(std::string(0x010203, 'x'));
    EXPECT_EQ(long_frame.size(), 0x010203u + 4);
    EXPECT_EQ(std::vector<std::uint8_t>(long_frame.begin(), long_frame.begin() + 4), length_field(0x010203));
}

TEST(Frame, TwoFramesInOneReadComeOutInTurnAndAPartOneWaits)
{
    std::vector<std::uint8_t> buffer = frame_of("[1]");
    const std::vector<std::uint8_t> second = frame_of("\"second\"");
    // 4 + 8 - 3 = 9 bytes of the second frame: its length can be read, but its body is short.
    buffer.insert(buffer.end(), second.begin(), second.end() - 3);
    // The outer dereference is for success, the inner one for a frame being there.
    EXPECT_EQ(text_of_bytes(**take_frame(buffer)), "[1]");
    EXPECT_EQ(*take_frame(buffer), std::nullopt);  // three bytes of the second are still to come
    buffer.insert(buffer.end(), second.end() - 3, second.end());
    EXPECT_EQ(text_of_bytes(**take_frame(buffer)), "\"second\"");
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(*take_frame(buffer), std::nullopt);
    buffer = {1, 0, 0};
    EXPECT_EQ(*take_frame(buffer), std::nullopt);  // not even the length yet
}

TEST(Frame, AnEmptyBodyIsAFrame)
{
    std::vector<std::uint8_t> buffer = length_field(0);
    EXPECT_EQ(**take_frame(buffer), std::vector<std::uint8_t>{});
    EXPECT_TRUE(buffer.empty());
}

TEST(Frame, BodiesUpTo1048576BytesAreTakenAndLongerOnesRefusedFromTheirLength)
{
    std::vector<std::uint8_t> buffer = frame_of(std::string(max_frame_body, 'a'));
    EXPECT_EQ((*take_frame(buffer))->size(), max_frame_body);
    // Refused before the body arrives, and nothing is taken off the buffer.
    buffer = length_field(max_frame_body + 1);
    const auto refused = take_frame(buffer);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "a frame too large");
    EXPECT_EQ(buffer.size(), 4u);
    // Adding the four length bytes to this in 32 bits would wrap to 3, so it must be refused as it
    // stands.
    buffer = length_field(0xFFFFFFFF);
    EXPECT_FALSE(take_frame(buffer));
}

}  // namespace
}  // namespace tarnwick::browser
