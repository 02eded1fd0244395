#include "format/crypto/argon2/segment.hpp"

#include <array>

#include "format/crypto/argon2/blake2b.hpp"
#include "util/secret.hpp"

namespace kdbxmill::argon2 {

namespace {

constexpr Block zero_block{};

std::array<std::uint8_t, 4> le32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Argon2i throughout, Argon2id in the first half of the first pass: there the reference blocks
// follow from the position alone, so the memory accesses reveal nothing of the password.
bool data_independent(Type type, Position at)
{
    return type == Type::I || (type == Type::ID && at.pass == 0 && at.slice < slices / 2);
}

// The blocks a reference may come from, counted back from the newest: the finished segments of
// the last three slices (all earlier slices in the first pass), plus, in the block's own lane,
// the blocks of this segment before its predecessor. For a segment's first block the other lanes'
// areas lose their newest block too, keeping every area one block short of the newest.
std::uint64_t reference_area(const Matrix& m, Position at, std::uint32_t index, bool same_lane)
{
    const std::uint64_t finished =
        at.pass == 0 ? std::uint64_t{at.slice} * m.segment_length() : m.lane_length - m.segment_length();
    if (same_lane)
        return finished + index - 1;
    return finished - (index == 0 ? 1 : 0);
}

// The column of the reference block in its lane. Squaring the 32-bit value skews the choice
// toward the newest blocks of the area; the area starts at the oldest block still in it.
std::uint32_t reference_column(const Matrix& m, Position at, std::uint32_t index, bool same_lane, std::uint64_t j1)
{
    const std::uint64_t area = reference_area(m, at, index, same_lane);
    const std::uint64_t x = (j1 * j1) >> 32;
    const std::uint64_t back = area - 1 - ((area * x) >> 32);
    const std::uint64_t oldest =
        at.pass == 0 || at.slice == slices - 1 ? 0 : std::uint64_t{at.slice + 1} * m.segment_length();
    return static_cast<std::uint32_t>((oldest + back) % m.lane_length);
}

}  // namespace

SegmentFiller::~SegmentFiller()
{
    wipe_block(scratch_);
    wipe_block(address_input_);
    wipe_block(address_half_);
    wipe_block(addresses_);
}

void SegmentFiller::first_blocks(std::uint32_t lane)
{
    std::array<std::uint8_t, block_bytes> bytes;
    for (std::uint32_t column = 0; column < 2; ++column) {
        blake2b_long(bytes, {matrix_.initial_hash, le32(column), le32(lane)});
        load_block(matrix_.blocks[std::size_t{lane} * matrix_.lane_length + column], bytes);
    }
    secure_wipe(bytes.data(), bytes.size());
}

void SegmentFiller::start_addresses(Position at)
{
    address_input_ = zero_block;
    address_input_.words[0] = at.pass;
    address_input_.words[1] = at.lane;
    address_input_.words[2] = at.slice;
    address_input_.words[3] = std::uint64_t{matrix_.lanes} * matrix_.lane_length;
    address_input_.words[4] = matrix_.passes;
    address_input_.words[5] = static_cast<std::uint32_t>(matrix_.type);
}

// The next 128 pseudo-random values: G(0, G(0, input)) over the position and a running counter.
void SegmentFiller::next_addresses()
{
    ++address_input_.words[6];
    matrix_.g(zero_block, address_input_, address_half_, false, scratch_);
    matrix_.g(zero_block, address_half_, addresses_, false, scratch_);
}

void SegmentFiller::fill(Position at)
{
    const Matrix& m = matrix_;
    const bool independent = data_independent(m.type, at);
    const bool first_slice = at.pass == 0 && at.slice == 0;
    const bool xor_into = at.pass > 0 && m.version == 0x13;  // 0x10 overwrites the old block
    std::uint32_t start = 0;
    if (first_slice) {
        first_blocks(at.lane);
        start = 2;
    }
    if (independent)
        start_addresses(at);

    Block* lane = m.blocks + std::size_t{at.lane} * m.lane_length;
    for (std::uint32_t index = start; index < m.segment_length(); ++index) {
        const std::uint32_t column = at.slice * m.segment_length() + index;
        const Block& previous = lane[column == 0 ? m.lane_length - 1 : column - 1];
        std::uint64_t random;
        if (independent) {
            if (index % block_words == 0 || index == start)
                next_addresses();
            random = addresses_.words[index % block_words];
        } else {
            random = previous.words[0];
        }
        // The first slice of the first pass has no finished blocks in other lanes.
        const std::uint32_t ref_lane = first_slice ? at.lane : static_cast<std::uint32_t>((random >> 32) % m.lanes);
        const std::uint32_t ref_column = reference_column(m, at, index, ref_lane == at.lane, random & 0xFFFFFFFF);
        m.g(previous, m.blocks[std::size_t{ref_lane} * m.lane_length + ref_column], lane[column], xor_into, scratch_);
    }
}

}  // namespace kdbxmill::argon2
