/*
 * Computes an Argon2 tag: the inputs are hashed into H0, the matrix of all lanes is filled from
 * it, and the lanes' last blocks are folded into the tag. The Matrix handed between the steps only
 * borrows the blocks and H0, so both must outlive fill_matrix and finish. Parameters out of range
 * panic, while memory that cannot be had comes back as an error.
 */
#include "format/crypto/argon2/argon2.hpp"

#include <algorithm>
#include <array>
#include <thread>

#include "format/crypto/argon2/blake2b.hpp"
#include "format/crypto/argon2/block_memory.hpp"
#include "format/crypto/argon2/lanes.hpp"
#include "format/crypto/argon2/segment.hpp"
#include "util/panic.hpp"
#include "util/secret.hpp"

namespace kdbxmill::argon2 {

namespace {

constexpr std::uint32_t max_lanes = 0xFFFFFF;
constexpr std::size_t min_tag = 4;

void check_parameters(const Parameters& p, const Inputs& inputs, std::size_t tag_length)
{
    // The memory test holds just when memory_kib is at least 8 * lanes: for 4 lanes, 31 KiB gives
    // 3 and is refused, 32 KiB gives 4 and passes.
    const bool ok = (p.version == 0x10 || p.version == 0x13) && p.iterations >= 1 && p.lanes >= 1 &&
                    p.lanes <= max_lanes && p.memory_kib / 8 >= p.lanes && tag_length >= min_tag &&
                    tag_length <= 0xFFFFFFFF && inputs.password.size() <= 0xFFFFFFFF &&
                    inputs.salt.size() <= 0xFFFFFFFF && inputs.secret.size() <= 0xFFFFFFFF &&
                    inputs.associated_data.size() <= 0xFFFFFFFF;
    if (!ok)
        panic("Argon2 called with parameters out of range");
}

// H0: every parameter and input, each input behind its length, in one BLAKE2b-512 digest.
void initial_hash(std::span<std::uint8_t, 64> out, const Parameters& p, const Inputs& in, std::size_t tag_length)
{
    blake2b(out, {le32(p.lanes), le32(tag_length), le32(p.memory_kib), le32(p.iterations), le32(p.version),
                  le32(static_cast<std::uint32_t>(p.type)), le32(in.password.size()), in.password,
                  le32(in.salt.size()), in.salt, le32(in.secret.size()), in.secret,
                  le32(in.associated_data.size()), in.associated_data});
}

unsigned thread_count(const Engine& engine, std::uint32_t lanes)
{
    // hardware_concurrency may return 0 when the count is unknown; that becomes one thread.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned wanted = engine.threads == 0 ? lanes : engine.threads;
    // With 8 lanes, 4 cores and engine.threads at 0, wanted is 8 and the result 4.
    return std::min({wanted, cores, static_cast<unsigned>(lanes)});
}

// The tag is H' of the XOR of every lane's last block.
void finish(const Matrix& m, std::span<std::uint8_t> tag)
{
    // A copy, so the folding leaves the matrix as it was. Lanes lie one after another, each
    // lane_length blocks long.
    Block last = m.blocks[m.lane_length - 1];
    for (std::uint32_t lane = 1; lane < m.lanes; ++lane) {
        const Block& other = m.blocks[std::size_t{lane} * m.lane_length + m.lane_length - 1];
        for (std::size_t i = 0; i < block_words; ++i)
            last.words[i] ^= other.words[i];
    }
    SecretKey<block_bytes> bytes;
    store_block(last, bytes.span());
    blake2b_long(tag, {bytes.span()});
    // This copy lies outside the matrix, so it needs a wipe of its own.
    wipe_block(last);
}

}  // namespace

Result<void, CryptographyError> hash(const Parameters& parameters, const Inputs& inputs, std::span<std::uint8_t> tag,
                                     const Engine& engine)
{
    check_parameters(parameters, inputs, tag.size());
    // Whole slices in every lane: the memory rounded down to a multiple of four blocks per lane.
    const std::uint32_t lane_length = parameters.memory_kib / (slices * parameters.lanes) * slices;
    // For 100 KiB and 3 lanes, 100 / 12 * 4 gives 32 blocks a lane, 96 in all; H0 still takes in
    // the 100 asked for.
    BlockMemory memory = allocate_blocks(std::size_t{lane_length} * parameters.lanes);
    if (!memory)
        return fail(CryptographyError::Argon2Params);

    SecretKey<64> h0;
    initial_hash(h0.span(), parameters, inputs, tag.size());
    const Matrix matrix{
        .blocks = memory.get(),
        .lanes = parameters.lanes,
        .lane_length = lane_length,
        .passes = parameters.iterations,
        .version = parameters.version,
        .type = parameters.type,
        .g = engine.block != nullptr ? engine.block : fastest_block_function(),
        .initial_hash = h0.span(),
    };
    fill_matrix(matrix, thread_count(engine, parameters.lanes));
    finish(matrix, tag);
    return {};
}

}  // namespace kdbxmill::argon2
