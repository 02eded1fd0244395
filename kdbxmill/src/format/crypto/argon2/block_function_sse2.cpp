// G with 128-bit registers: each 16-byte register of the block's 8 x 8 register matrix is one
// SSE2 register, so P over a row or a column is P over eight registers, and the diagonal step
// only regroups halves of neighbouring registers.

#include <emmintrin.h>

#include "format/crypto/argon2/block_function.hpp"

namespace kdbxmill::argon2 {

namespace {

#define KDBXMILL_SSE2 __attribute__((target("sse2"), always_inline)) inline

KDBXMILL_SSE2 __m128i mix(__m128i a, __m128i b)
{
    const __m128i product = _mm_mul_epu32(a, b);
    return _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(product, product));
}

KDBXMILL_SSE2 __m128i rotr32(__m128i x)
{
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}

KDBXMILL_SSE2 __m128i rotr24(__m128i x)
{
    return _mm_or_si128(_mm_srli_epi64(x, 24), _mm_slli_epi64(x, 40));
}

KDBXMILL_SSE2 __m128i rotr16(__m128i x)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 3, 2, 1)), _MM_SHUFFLE(0, 3, 2, 1));
}

KDBXMILL_SSE2 __m128i rotr63(__m128i x)
{
    return _mm_xor_si128(_mm_srli_epi64(x, 63), _mm_add_epi64(x, x));
}

// The quarter step on two word columns at once: a, b, c, d each hold two words.
KDBXMILL_SSE2 void quarter(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    a = mix(a, b);
    d = rotr32(_mm_xor_si128(d, a));
    c = mix(c, d);
    b = rotr24(_mm_xor_si128(b, c));
    a = mix(a, b);
    d = rotr16(_mm_xor_si128(d, a));
    c = mix(c, d);
    b = rotr63(_mm_xor_si128(b, c));
}

// (x.high, y.low): one step of turning a row of the word matrix by one word.
KDBXMILL_SSE2 __m128i high_low(__m128i x, __m128i y)
{
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(x), _mm_castsi128_pd(y), 1));
}

// P over sixteen words held in eight registers, v0 v1 in s0, v2 v3 in s1, and so on.
KDBXMILL_SSE2 void permute(__m128i& s0, __m128i& s1, __m128i& s2, __m128i& s3, __m128i& s4, __m128i& s5,
                           __m128i& s6, __m128i& s7)
{
    quarter(s0, s2, s4, s6);
    quarter(s1, s3, s5, s7);
    // Turn rows 1, 2, 3 of the word matrix left by 1, 2, 3 words so the diagonals line up.
    __m128i b0 = high_low(s2, s3), b1 = high_low(s3, s2);
    __m128i d0 = high_low(s7, s6), d1 = high_low(s6, s7);
    quarter(s0, b0, s5, d0);
    quarter(s1, b1, s4, d1);
    s2 = high_low(b1, b0);
    s3 = high_low(b0, b1);
    s6 = high_low(d0, d1);
    s7 = high_low(d1, d0);
}

template <bool XorInto>
__attribute__((target("sse2"))) void fill_sse2(const Block& previous, const Block& reference, Block& next,
                                               Block& scratch, const ReferenceRule* upcoming)
{
    const auto* p = reinterpret_cast<const __m128i*>(previous.words);
    const auto* q = reinterpret_cast<const __m128i*>(reference.words);
    auto* n = reinterpret_cast<__m128i*>(next.words);
    auto* s = reinterpret_cast<__m128i*>(scratch.words);
    for (std::size_t i = 0; i < 64; ++i) {
        const __m128i r = _mm_xor_si128(_mm_load_si128(p + i), _mm_load_si128(q + i));
        _mm_store_si128(s + i, r);
        _mm_store_si128(n + i, XorInto ? _mm_xor_si128(_mm_load_si128(n + i), r) : r);
    }
    for (std::size_t row = 0; row < 64; row += 8)
        permute(s[row], s[row + 1], s[row + 2], s[row + 3], s[row + 4], s[row + 5], s[row + 6], s[row + 7]);
    for (std::size_t c = 0; c < 8; ++c) {
        permute(s[c], s[c + 8], s[c + 16], s[c + 24], s[c + 32], s[c + 40], s[c + 48], s[c + 56]);
        // The first column holds the first word: the next block's reference is known from here.
        if (c == 0 && upcoming != nullptr)
            prefetch_block(upcoming->locate(next.words[0] ^ scratch.words[0]));
    }
    for (std::size_t i = 0; i < 64; ++i)
        _mm_store_si128(n + i, _mm_xor_si128(_mm_load_si128(n + i), _mm_load_si128(s + i)));
}

}  // namespace

void fill_block_sse2(const Block& previous, const Block& reference, Block& next, bool xor_into, Block& scratch,
                     const ReferenceRule* upcoming)
{
    if (xor_into)
        fill_sse2<true>(previous, reference, next, scratch, upcoming);
    else
        fill_sse2<false>(previous, reference, next, scratch, upcoming);
}

}  // namespace kdbxmill::argon2
