// The reference build of G, in plain 64-bit arithmetic: what the vector builds are checked against.

#include <bit>

#include "format/crypto/argon2/block_function.hpp"

namespace kdbxmill::argon2 {

namespace {

// BLAKE2b's addition with the product of the low halves folded in, so every step costs a
// multiplication as well.
std::uint64_t mix(std::uint64_t a, std::uint64_t b)
{
    return a + b + 2 * (a & 0xFFFFFFFF) * (b & 0xFFFFFFFF);
}

void quarter(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d)
{
    a = mix(a, b);
    d = std::rotr(d ^ a, 32);
    c = mix(c, d);
    b = std::rotr(b ^ c, 24);
    a = mix(a, b);
    d = std::rotr(d ^ a, 16);
    c = mix(c, d);
    b = std::rotr(b ^ c, 63);
}

// The permutation P over sixteen words v(0) ... v(15): one BLAKE2b round, columns then
// diagonals of the 4 x 4 word matrix.
template <class Word>
void permute(Word v)
{
    quarter(v(0), v(4), v(8), v(12));
    quarter(v(1), v(5), v(9), v(13));
    quarter(v(2), v(6), v(10), v(14));
    quarter(v(3), v(7), v(11), v(15));
    quarter(v(0), v(5), v(10), v(15));
    quarter(v(1), v(6), v(11), v(12));
    quarter(v(2), v(7), v(8), v(13));
    quarter(v(3), v(4), v(9), v(14));
}

// The block as an 8 x 8 matrix of 16-byte registers: P runs over each row of eight registers,
// then over each column.
void permute_block(std::uint64_t* w)
{
    for (std::size_t row = 0; row < 8; ++row)
        permute([w, row](std::size_t k) -> std::uint64_t& { return w[16 * row + k]; });
    for (std::size_t column = 0; column < 8; ++column)
        permute([w, column](std::size_t k) -> std::uint64_t& { return w[2 * column + 16 * (k / 2) + k % 2]; });
}

}  // namespace

void fill_block_portable(const Block& previous, const Block& reference, Block& next, bool xor_into, Block& scratch,
                         const ReferenceRule* upcoming)
{
    for (std::size_t i = 0; i < block_words; ++i) {
        const std::uint64_t r = previous.words[i] ^ reference.words[i];
        scratch.words[i] = r;
        next.words[i] = xor_into ? next.words[i] ^ r : r;
    }
    permute_block(scratch.words);
    for (std::size_t i = 0; i < block_words; ++i)
        next.words[i] ^= scratch.words[i];
    if (upcoming != nullptr)
        prefetch_block(upcoming->locate(next.words[0]));
}

}  // namespace kdbxmill::argon2
