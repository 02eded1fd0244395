#pragma once
// Where a block's reference block lies. Everything but the pseudo-random word is fixed before the
// block is made, so the rule can be set up ahead and applied the moment the word is known: the
// block functions use it to fetch the next block's reference while they finish this block.

#include <cstdint>

#include "format/crypto/argon2/block.hpp"

namespace kdbxmill::argon2 {

struct ReferenceRule {
    const Block* blocks;
    std::uint64_t lane_length;
    std::uint64_t own_area;    // candidates in the block's own lane, counted back from the newest
    std::uint64_t other_area;  // candidates in any other lane
    std::uint64_t oldest;      // the column where both areas start; they wrap round the lane's end
    std::uint32_t lanes;
    std::uint32_t own_lane;
    bool own_lane_only;  // no other lane has finished blocks yet

    // The lane from the high 32 bits of the word; the column from the low 32, squared so the
    // choice leans toward the newest candidates.
    const Block& locate(std::uint64_t random) const
    {
        const auto lane = own_lane_only ? own_lane : static_cast<std::uint32_t>((random >> 32) % lanes);
        const std::uint64_t area = lane == own_lane ? own_area : other_area;
        const std::uint64_t low = random & 0xFFFFFFFF;
        const std::uint64_t back = area - 1 - ((area * ((low * low) >> 32)) >> 32);
        return blocks[lane * lane_length + (oldest + back) % lane_length];
    }
};

// Asks for every cache line of the block at once, so its misses overlap instead of queueing
// behind the work that reads them.
inline void prefetch_block(const Block& block)
{
    const char* bytes = reinterpret_cast<const char*>(block.words);
    for (std::size_t line = 0; line < sizeof(Block); line += 64)
        __builtin_prefetch(bytes + line);
}

}  // namespace kdbxmill::argon2
