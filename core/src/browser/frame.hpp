#pragma once
// The frames of the browser socket and of native messaging: a 32-bit little-endian length, then
// that many bytes of UTF-8 JSON. Frames follow each other without a separator, and one read may
// hold several frames or a part of one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnwick::browser {

// The most a received body may hold; a longer frame is refused from its length alone.
inline constexpr std::size_t max_frame_body = 1048576;
inline constexpr std::size_t frame_length_size = 4;
// The largest frame with its length field.
inline constexpr std::size_t max_frame_size = max_frame_body + frame_length_size;

struct FrameTooLarge {
    std::string_view message() const { return "a frame too large"; }
};

// The first whole frame's body, taken off the front of the buffer; none while more bytes are
// needed. A length beyond the limit is an error and leaves the buffer as it is.
kdbxmill::Result<std::optional<std::vector<std::uint8_t>>, FrameTooLarge> take_frame(std::vector<std::uint8_t>& buffer);

// The length field and the body, ready to be written.
std::vector<std::uint8_t> frame_of(std::span<const std::uint8_t> body);
std::vector<std::uint8_t> frame_of(std::string_view body);

}  // namespace tarnwick::browser
