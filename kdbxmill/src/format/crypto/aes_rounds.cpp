/*
 * Encrypts whole blocks with AES-256 in two shapes: two independent blocks over and over under one
 * key, and a CBC chain. The hardware entry points ask has_aesni before anything else and report
 * false when the processor lacks the instructions; aes256_rounds then falls back to Botan, while a
 * CBC caller must bring its own fallback. Both AES-NI loops first expand the key into a Schedule
 * on their stack and wipe it before returning.
 */
#include "format/crypto/aes_rounds.hpp"

#include <array>

#include <botan/block_cipher.h>
#include <immintrin.h>

#include "format/crypto/botan_guard.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

namespace {

// Lets the marked functions use AES and SSE4.1 instructions even when the rest of the build may
// not. They may run only after has_aesni has returned true; elsewhere they would hit an illegal
// instruction.
#define KDBXMILL_AESNI __attribute__((target("aes,sse4.1")))

// One step of the AES-256 key expansion: the previous even round key combined with the
// keygen-assist word of the previous odd one.
KDBXMILL_AESNI __m128i expand_even(__m128i previous, __m128i assist)
{
    // 0xFF copies the assist's top word to all four places: the previous odd key's last word,
    // substituted, rotated and mixed with the round constant.
    assist = _mm_shuffle_epi32(assist, 0xFF);
    // Three shift-and-xor steps build a running xor: words a, b, c, d become a, a^b, a^b^c,
    // a^b^c^d.
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    return _mm_xor_si128(previous, assist);
}

KDBXMILL_AESNI __m128i expand_odd(__m128i even, __m128i previous)
{
    // An odd key takes the even key's last word substituted but neither rotated nor mixed with a
    // constant. That is word 2 of the assist, which 0xAA selects, so the constant 0 plays no part.
    const __m128i assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(even, 0), 0xAA);
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    return _mm_xor_si128(previous, assist);
}

// One key for the opening xor, thirteen for the full rounds and one for the last round.
struct Schedule {
    __m128i k[15];
};

KDBXMILL_AESNI void expand_key(const std::uint8_t* key, Schedule& s)
{
    // The 32-byte key is itself the first two round keys. Each later key is made from the two
    // before it, so the steps must stay in this order.
    s.k[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
    s.k[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
    // The round constants must be immediates, hence the unrolled steps.
    s.k[2] = expand_even(s.k[0], _mm_aeskeygenassist_si128(s.k[1], 0x01));
    s.k[3] = expand_odd(s.k[2], s.k[1]);
    s.k[4] = expand_even(s.k[2], _mm_aeskeygenassist_si128(s.k[3], 0x02));
    s.k[5] = expand_odd(s.k[4], s.k[3]);
    s.k[6] = expand_even(s.k[4], _mm_aeskeygenassist_si128(s.k[5], 0x04));
    s.k[7] = expand_odd(s.k[6], s.k[5]);
    s.k[8] = expand_even(s.k[6], _mm_aeskeygenassist_si128(s.k[7], 0x08));
    s.k[9] = expand_odd(s.k[8], s.k[7]);
    s.k[10] = expand_even(s.k[8], _mm_aeskeygenassist_si128(s.k[9], 0x10));
    s.k[11] = expand_odd(s.k[10], s.k[9]);
    s.k[12] = expand_even(s.k[10], _mm_aeskeygenassist_si128(s.k[11], 0x20));
    s.k[13] = expand_odd(s.k[12], s.k[11]);
    s.k[14] = expand_even(s.k[12], _mm_aeskeygenassist_si128(s.k[13], 0x40));
}

KDBXMILL_AESNI void rounds_aesni(const std::uint8_t* key, std::uint64_t rounds, std::uint8_t* halves)
{
    Schedule s;
    expand_key(key, s);
    const Schedule& c = s;
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + 16));
    // Each pass is one complete AES-256 encryption whose output feeds the next, so passes cannot
    // overlap. The halves never mix, so their instructions can interleave. With rounds at 0 the
    // halves are stored back unchanged.
    for (std::uint64_t r = 0; r < rounds; ++r) {
        a = _mm_xor_si128(a, c.k[0]);
        b = _mm_xor_si128(b, c.k[0]);
        for (int i = 1; i < 14; ++i) {
            a = _mm_aesenc_si128(a, c.k[i]);
            b = _mm_aesenc_si128(b, c.k[i]);
        }
        a = _mm_aesenclast_si128(a, c.k[14]);
        b = _mm_aesenclast_si128(b, c.k[14]);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves + 16), b);
    // The schedule starts with the raw key, so it must not be left on the stack.
    secure_wipe(&s, sizeof s);
}

// CBC: each block chained with the one before, so one after another; the key schedule stays in
// registers across the whole run.
KDBXMILL_AESNI void cbc_encrypt_aesni(const std::uint8_t* key, std::uint8_t* chain, const std::uint8_t* in,
                                      std::uint8_t* out, std::size_t blocks)
{
    Schedule s;
    expand_key(key, s);
    const Schedule& c = s;
    __m128i state = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
    for (std::size_t b = 0; b < blocks; ++b) {
        // The block is loaded before the same offset of out is written, which is what lets in and
        // out be one buffer.
        const __m128i plain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * b));
        state = _mm_xor_si128(_mm_xor_si128(plain, state), c.k[0]);
        for (int i = 1; i < 14; ++i)
            state = _mm_aesenc_si128(state, c.k[i]);
        state = _mm_aesenclast_si128(state, c.k[14]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), state);
    }
    // Lets the next call carry on the chain; with no blocks, the old value goes back unchanged.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), state);
    secure_wipe(&s, sizeof s);
}

bool has_aesni()
{
    // Detected once per process; racing first calls all compute the same answer.
    static const bool present = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
    return present;
}

}  // namespace

bool aes256_rounds_hardware(std::span<const std::uint8_t, 32> key, std::uint64_t rounds,
                            std::span<std::uint8_t, 32> halves)
{
    if (!has_aesni())
        return false;
    rounds_aesni(key.data(), rounds, halves.data());
    return true;
}

bool aes256_cbc_encrypt_hardware(std::span<const std::uint8_t, 32> key, std::span<std::uint8_t, 16> chain,
                                 const std::uint8_t* in, std::uint8_t* out, std::size_t blocks)
{
    if (!has_aesni())
        return false;
    cbc_encrypt_aesni(key.data(), chain.data(), in, out, blocks);
    return true;
}

void aes256_rounds_portable(std::span<const std::uint8_t, 32> key, std::uint64_t rounds,
                            std::span<std::uint8_t, 32> halves)
{
    // Botan keeps the expanded key in wiping storage and clears it when the object goes.
    botan_must([&] {
        const auto aes = Botan::BlockCipher::create_or_throw("AES-256");
        aes->set_key(key.data(), key.size());
        // The count 2 encrypts the halves as separate blocks, unchained, just as the hardware path
        // does.
        for (std::uint64_t round = 0; round < rounds; ++round)
            aes->encrypt_n(halves.data(), halves.data(), 2);
    });
}

void aes256_rounds(std::span<const std::uint8_t, 32> key, std::uint64_t rounds, std::span<std::uint8_t, 32> halves)
{
    if (!aes256_rounds_hardware(key, rounds, halves))
        aes256_rounds_portable(key, rounds, halves);
}

}  // namespace kdbxmill
