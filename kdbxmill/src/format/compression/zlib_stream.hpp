#pragma once
// What the gzip reader and writer share: zlib streams whose buffers (the window, the hash
// chains: plaintext) are wiped when zlib frees them, the fixed member header that saves write,
// and the largest count zlib takes in one call.

#include <array>
#include <cstddef>
#include <cstdint>

#include <zlib.h>

namespace kdbxmill::zlib_stream {

z_stream wiping();

// zlib counts in 32 bits; feed it at most this much per call.
inline constexpr std::size_t max_chunk = std::size_t{1} << 30;

// ID1, ID2, deflate, no flags, no time, no extra flags, an unknown operating system.
inline constexpr std::array<std::uint8_t, 10> fixed_header{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};

}  // namespace kdbxmill::zlib_stream
