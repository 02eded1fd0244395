/*
 * Peels length-prefixed bodies off the front of a receive buffer and puts the same prefix on
 * outgoing ones.
 */
#include "browser/frame.hpp"

#include <algorithm>

namespace tarnwick::browser {

kdbxmill::Result<std::optional<std::vector<std::uint8_t>>, FrameTooLarge> take_frame(std::vector<std::uint8_t>& buffer)
{
    if (buffer.size() < frame_length_size)
        return std::nullopt;
    // Widening each byte to size_t first keeps the shift by 24 clear of an int's sign bit; the
    // bytes 00 01 00 00 give 256.
    const std::size_t length = std::size_t{buffer[0]} | std::size_t{buffer[1]} << 8 | std::size_t{buffer[2]} << 16 |
                               std::size_t{buffer[3]} << 24;
    // Tested before the body has arrived, so an oversized length fails as soon as its four bytes
    // are in.
    if (length > max_frame_body)
        return kdbxmill::fail(FrameTooLarge{});
    if (buffer.size() < frame_length_size + length)
        return std::nullopt;
    const auto body_start = buffer.begin() + frame_length_size;
    std::vector<std::uint8_t> body(body_start, body_start + static_cast<std::ptrdiff_t>(length));
    // The erase comes after the copy because it invalidates body_start.
    buffer.erase(buffer.begin(), body_start + static_cast<std::ptrdiff_t>(length));
    return body;
}

std::vector<std::uint8_t> frame_of(std::span<const std::uint8_t> body)
{
    const auto length = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> frame;
    frame.reserve(frame_length_size + body.size());
    // Lowest byte first: a length of 256 goes out as 00 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(static_cast<std::uint8_t>(length >> shift));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::vector<std::uint8_t> frame_of(std::string_view body)
{
    return frame_of(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

}  // namespace tarnwick::browser
