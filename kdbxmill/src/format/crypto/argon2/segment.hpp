#pragma once
// One segment: the blocks of one lane within one slice, each made by G from its predecessor and
// a reference block chosen by the addressing rules of the type. Segments of the same slice touch
// disjoint blocks and read only finished ones, so they may run on different threads at once.

#include <cstdint>
#include <span>

#include "format/crypto/argon2/argon2.hpp"
#include "format/crypto/argon2/block.hpp"

namespace kdbxmill::argon2 {

constexpr std::uint32_t slices = 4;

// What every thread reads while the lanes fill; the blocks are written segment by segment.
struct Matrix {
    Block* blocks;
    std::uint32_t lanes;
    std::uint32_t lane_length;  // blocks per lane, a multiple of the slice count
    std::uint32_t passes;
    std::uint32_t version;
    Type type;
    BlockFunction g;
    std::span<const std::uint8_t, 64> initial_hash;  // H0, the seed of each lane's first two blocks

    std::uint32_t segment_length() const { return lane_length / slices; }
};

struct Position {
    std::uint32_t pass;
    std::uint32_t slice;
    std::uint32_t lane;
};

// Fills segments, one at a time, with its own intermediate blocks; one filler per thread. The
// intermediate blocks are wiped when the filler goes.
class SegmentFiller {
public:
    explicit SegmentFiller(const Matrix& matrix) : matrix_(matrix) {}
    ~SegmentFiller();
    SegmentFiller(const SegmentFiller&) = delete;
    SegmentFiller& operator=(const SegmentFiller&) = delete;

    void fill(Position at);

private:
    void first_blocks(std::uint32_t lane);
    void start_addresses(Position at);
    void next_addresses();

    const Matrix& matrix_;
    Block scratch_;
    Block address_input_;
    Block address_half_;
    Block addresses_;
};

}  // namespace kdbxmill::argon2
