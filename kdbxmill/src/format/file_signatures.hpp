#pragma once
// The first eight bytes of every database file, as two little-endian 32-bit words: the first is
// the same for all the formats, the second tells them apart.

#include <cstdint>

namespace kdbxmill::file_signature {

constexpr std::uint32_t first = 0x9AA2D903;
constexpr std::uint32_t kdb = 0xB54BFB65;    // KDB (the 1.x format)
constexpr std::uint32_t kdbx2 = 0xB54BFB66;  // pre-release KDBX, never read
constexpr std::uint32_t kdbx = 0xB54BFB67;   // KDBX 3.1 and 4

}  // namespace kdbxmill::file_signature
