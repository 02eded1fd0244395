#include "format/crypto/argon2/segment.hpp"

#include <array>

#include "format/crypto/argon2/blake2b.hpp"
#include "format/crypto/argon2/reference.hpp"
#include "util/secret.hpp"

namespace kdbxmill::argon2 {

namespace {

constexpr Block zero_block{};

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
ReferenceRule rule_for(const Matrix& m, Position at, std::uint32_t index)
{
    const std::uint64_t segment = m.segment_length();
    const std::uint64_t finished = at.pass == 0 ? at.slice * segment : m.lane_length - segment;
    return {
        .blocks = m.blocks,
        .lane_length = m.lane_length,
        .own_area = finished + index - 1,
        .other_area = finished - (index == 0 ? 1 : 0),
        .oldest = at.pass == 0 ? 0 : (at.slice + 1) * segment,
        .lanes = m.lanes,
        .own_lane = at.lane,
        .own_lane_only = at.pass == 0 && at.slice == 0,
    };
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
    SecretKey<block_bytes> bytes;
    for (std::uint32_t column = 0; column < 2; ++column) {
        blake2b_long(bytes.span(), {matrix_.initial_hash, le32(column), le32(lane)});
        load_block(matrix_.blocks[std::size_t{lane} * matrix_.lane_length + column], bytes.span());
    }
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
    matrix_.g(zero_block, address_input_, address_half_, false, scratch_, nullptr);
    matrix_.g(zero_block, address_half_, addresses_, false, scratch_, nullptr);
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
        const Block& reference = rule_for(m, at, index).locate(random);
        prefetch_block(reference);  // in flight already, unless no earlier step could know it

        // The next block's reference is fetched while this one is made: from its address word
        // now, or, when it depends on this block, from within G.
        const bool last = index + 1 == m.segment_length();
        const ReferenceRule upcoming = rule_for(m, at, index + 1);
        if (independent && !last && (index + 1) % block_words != 0)
            prefetch_block(upcoming.locate(addresses_.words[(index + 1) % block_words]));
        m.g(previous, reference, lane[column], xor_into, scratch_, independent || last ? nullptr : &upcoming);
    }
}

}  // namespace kdbxmill::argon2
