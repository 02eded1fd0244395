// G with 256-bit registers. A row of the block's register matrix is four AVX2 registers, one
// row of BLAKE2b's 4 x 4 word matrix each, so P over a row is four registers and the diagonal
// step is a lane rotation of three of them. Two neighbouring columns share 32-byte loads; their
// halves are regrouped into two independent four-register sets, which also gives the processor
// two chains to interleave.

#include <immintrin.h>

#include "format/crypto/argon2/block_function.hpp"

namespace kdbxmill::argon2 {

namespace {

#define KDBXMILL_AVX2 __attribute__((target("avx2"), always_inline)) inline

KDBXMILL_AVX2 __m256i mix(__m256i a, __m256i b)
{
    const __m256i product = _mm256_mul_epu32(a, b);
    return _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(product, product));
}

KDBXMILL_AVX2 __m256i rotr32(__m256i x)
{
    return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}

// Rotations by whole bytes are byte shuffles within each 64-bit word.
KDBXMILL_AVX2 __m256i rotr24(__m256i x)
{
    const __m256i order = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10,
                                           3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
    return _mm256_shuffle_epi8(x, order);
}

KDBXMILL_AVX2 __m256i rotr16(__m256i x)
{
    const __m256i order = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,
                                           2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
    return _mm256_shuffle_epi8(x, order);
}

KDBXMILL_AVX2 __m256i rotr63(__m256i x)
{
    return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

// The quarter step on the four word columns (or diagonals) of BLAKE2b's matrix at once.
KDBXMILL_AVX2 void quarter(__m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
    a = mix(a, b);
    d = rotr32(_mm256_xor_si256(d, a));
    c = mix(c, d);
    b = rotr24(_mm256_xor_si256(b, c));
    a = mix(a, b);
    d = rotr16(_mm256_xor_si256(d, a));
    c = mix(c, d);
    b = rotr63(_mm256_xor_si256(b, c));
}

// P over sixteen words, v0..v3 in a, v4..v7 in b, v8..v11 in c, v12..v15 in d.
KDBXMILL_AVX2 void permute(__m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
    quarter(a, b, c, d);
    // Turn b, c, d left by one, two, three words so the diagonals stand in columns.
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
    quarter(a, b, c, d);
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

KDBXMILL_AVX2 __m256i low_halves(__m256i x, __m256i y)
{
    return _mm256_permute2x128_si256(x, y, 0x20);
}

KDBXMILL_AVX2 __m256i high_halves(__m256i x, __m256i y)
{
    return _mm256_permute2x128_si256(x, y, 0x31);
}

// Columns 2k and 2k + 1 of the register matrix: y[j] holds row j's registers of both, the first
// column in the low halves.
KDBXMILL_AVX2 void permute_column_pair(__m256i (&y)[8])
{
    __m256i a0 = low_halves(y[0], y[1]), a1 = high_halves(y[0], y[1]);
    __m256i b0 = low_halves(y[2], y[3]), b1 = high_halves(y[2], y[3]);
    __m256i c0 = low_halves(y[4], y[5]), c1 = high_halves(y[4], y[5]);
    __m256i d0 = low_halves(y[6], y[7]), d1 = high_halves(y[6], y[7]);
    permute(a0, b0, c0, d0);
    permute(a1, b1, c1, d1);
    y[0] = low_halves(a0, a1), y[1] = high_halves(a0, a1);
    y[2] = low_halves(b0, b1), y[3] = high_halves(b0, b1);
    y[4] = low_halves(c0, c1), y[5] = high_halves(c0, c1);
    y[6] = low_halves(d0, d1), y[7] = high_halves(d0, d1);
}

template <bool XorInto>
__attribute__((target("avx2"))) void fill_avx2(const Block& previous, const Block& reference, Block& next,
                                               Block& scratch, const ReferenceRule* upcoming)
{
    const auto* p = reinterpret_cast<const __m256i*>(previous.words);
    const auto* q = reinterpret_cast<const __m256i*>(reference.words);
    auto* n = reinterpret_cast<__m256i*>(next.words);
    auto* s = reinterpret_cast<__m256i*>(scratch.words);
    for (std::size_t row = 0; row < 32; row += 4) {
        __m256i r[4];
        for (std::size_t i = 0; i < 4; ++i) {
            r[i] = _mm256_xor_si256(_mm256_load_si256(p + row + i), _mm256_load_si256(q + row + i));
            _mm256_store_si256(n + row + i, XorInto ? _mm256_xor_si256(_mm256_load_si256(n + row + i), r[i]) : r[i]);
        }
        permute(r[0], r[1], r[2], r[3]);
        for (std::size_t i = 0; i < 4; ++i)
            _mm256_store_si256(s + row + i, r[i]);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        __m256i y[8];
        for (std::size_t j = 0; j < 8; ++j)
            y[j] = _mm256_load_si256(s + 4 * j + k);
        permute_column_pair(y);
        for (std::size_t j = 0; j < 8; ++j)
            _mm256_store_si256(n + 4 * j + k, _mm256_xor_si256(_mm256_load_si256(n + 4 * j + k), y[j]));
        // The first pair holds the first word: the next block's reference is known from here.
        if (k == 0 && upcoming != nullptr)
            prefetch_block(upcoming->locate(next.words[0]));
    }
}

}  // namespace

void fill_block_avx2(const Block& previous, const Block& reference, Block& next, bool xor_into, Block& scratch,
                     const ReferenceRule* upcoming)
{
    if (xor_into)
        fill_avx2<true>(previous, reference, next, scratch, upcoming);
    else
        fill_avx2<false>(previous, reference, next, scratch, upcoming);
}

}  // namespace kdbxmill::argon2
