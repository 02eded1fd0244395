// Times key derivation: AES-KDF rounds per second against the AES-NI latency bound (two blocks
// per round, the key schedule held in registers), and Argon2d at 64 MiB / 10 iterations /
// parallelism 2 through our wrapper against libargon2 called directly with the same threads.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include <argon2.h>
#include <immintrin.h>

#include "format/kdf.hpp"

namespace {

using namespace kdbxmill;
using Clock = std::chrono::steady_clock;

template <class F>
double median_seconds(int repetitions, F&& run)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The fastest a round can go: two independent blocks through 14 AES rounds with every round key
// in a register, so each round costs the aesenc latency chain and nothing else.
__attribute__((target("aes,sse4.1"))) void aesni_bound_rounds(std::uint64_t rounds, std::uint8_t* halves)
{
    __m128i k[15];
    for (std::size_t i = 0; i < 15; ++i)
        k[i] = _mm_set1_epi32(static_cast<int>(0x01010101u * (i + 1)));  // any schedule costs the same
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + 16));
    for (std::uint64_t r = 0; r < rounds; ++r) {
        a = _mm_xor_si128(a, k[0]);
        b = _mm_xor_si128(b, k[0]);
        for (std::size_t i = 1; i < 14; ++i) {
            a = _mm_aesenc_si128(a, k[i]);
            b = _mm_aesenc_si128(b, k[i]);
        }
        a = _mm_aesenclast_si128(a, k[14]);
        b = _mm_aesenclast_si128(b, k[14]);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves + 16), b);
}

void bench_aes_kdf()
{
    constexpr std::uint64_t rounds = 20'000'000;
    const std::array<std::uint8_t, 32> seed{1, 2, 3};
    const std::array<std::uint8_t, 32> composite{4, 5, 6};
    const AesKdf kdf(seed, rounds);
    const double ours = median_seconds(5, [&] { (void)kdf.transform_key(composite); });
    std::array<std::uint8_t, 32> halves = composite;
    const double bound = median_seconds(5, [&] { aesni_bound_rounds(rounds, halves.data()); });
    std::printf("AES-KDF: %.2f M rounds/s (AES-NI latency bound %.2f M rounds/s): %.1f%% of the bound\n",
                rounds / ours / 1e6, rounds / bound / 1e6, 100.0 * bound / ours);
}

void bench_argon2()
{
    const Argon2KdfConfig config{Argon2KdfConfig::Variant::D, 64 * 1024 * 1024, 10, 2, 0x13};
    std::array<std::uint8_t, 32> salt{7};
    std::array<std::uint8_t, 32> composite{8};
    const Argon2Kdf kdf(salt, config);
    const double ours = median_seconds(7, [&] { (void)kdf.transform_key(composite); });

    const double direct = median_seconds(7, [&] {
        std::array<std::uint8_t, 32> out{};
        argon2_context context{};
        context.out = out.data();
        context.outlen = 32;
        context.pwd = composite.data();
        context.pwdlen = 32;
        context.salt = salt.data();
        context.saltlen = 32;
        context.t_cost = 10;
        context.m_cost = 64 * 1024;
        context.lanes = 2;
        context.threads = 2;
        context.version = ARGON2_VERSION_13;
        if (argon2_ctx(&context, Argon2_d) != ARGON2_OK)
            std::fprintf(stderr, "libargon2 failed\n");
    });
    std::printf("Argon2d 64 MiB, 10 iterations, parallelism 2: ours %.1f ms, libargon2 directly %.1f ms: %+.1f%%\n",
                ours * 1e3, direct * 1e3, 100.0 * (ours - direct) / direct);
}

}  // namespace

int main()
{
    bench_aes_kdf();
    bench_argon2();
}
