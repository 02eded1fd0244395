// Times key derivation: AES-KDF rounds per second against the AES-NI latency bound (two blocks
// per round, the key schedule held in registers), and Argon2 at 64 MiB / 10 iterations /
// parallelism 2 and at the new-database default of 96 MiB / 50 iterations / parallelism 4: ours
// through the KDF and with each block function, against libargon2 called directly with a thread
// per lane, beside the time a plain copy of the same matrix takes. The machine's load average is
// printed before and after, since other work on it moves every figure.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include <argon2.h>
#include <immintrin.h>

#include "format/crypto/argon2/argon2.hpp"
#include "format/crypto/argon2/block_memory.hpp"
#include "format/crypto/kdf_kinds.hpp"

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

struct Argon2Setting {
    const char* name;
    Argon2KdfConfig config;
    int repetitions;
};

// libargon2 on memory taken the way ours is (pages up front, huge where possible), so the figure
// beside ours shows what the block function and the scheduling alone are worth.
int allocate_like_ours(std::uint8_t** memory, std::size_t bytes)
{
    *memory = reinterpret_cast<std::uint8_t*>(argon2::allocate_blocks(bytes / sizeof(argon2::Block)).release());
    return *memory == nullptr ? ARGON2_MEMORY_ALLOCATION_ERROR : ARGON2_OK;
}

void free_like_ours(std::uint8_t* memory, std::size_t bytes)
{
    argon2::WipeBlocks{bytes / sizeof(argon2::Block)}(reinterpret_cast<argon2::Block*>(memory));
}

double libargon2_seconds(const Argon2Setting& setting, std::span<std::uint8_t> salt, std::span<std::uint8_t> password,
                         bool our_memory)
{
    const Argon2KdfConfig& config = setting.config;
    return median_seconds(setting.repetitions, [&] {
        std::array<std::uint8_t, 32> out{};
        argon2_context context{};
        context.out = out.data();
        context.outlen = 32;
        context.pwd = password.data();
        context.pwdlen = static_cast<std::uint32_t>(password.size());
        context.salt = salt.data();
        context.saltlen = static_cast<std::uint32_t>(salt.size());
        context.t_cost = static_cast<std::uint32_t>(config.iterations);
        context.m_cost = static_cast<std::uint32_t>(config.memory / 1024);
        context.lanes = config.parallelism;
        context.threads = config.parallelism;
        context.version = config.version;
        if (our_memory) {
            context.allocate_cbk = allocate_like_ours;
            context.free_cbk = free_like_ours;
        }
        const auto type = config.variant == Argon2KdfConfig::Variant::D ? Argon2_d : Argon2_id;
        if (argon2_ctx(&context, type) != ARGON2_OK)
            std::fprintf(stderr, "libargon2 failed\n");
    });
}

double block_function_seconds(const Argon2Setting& setting, argon2::BlockFunction g, std::span<const std::uint8_t> salt,
                              std::span<const std::uint8_t> password)
{
    const Argon2KdfConfig& config = setting.config;
    const argon2::Parameters parameters{
        .type = config.variant == Argon2KdfConfig::Variant::D ? argon2::Type::D : argon2::Type::ID,
        .version = config.version,
        .memory_kib = static_cast<std::uint32_t>(config.memory / 1024),
        .iterations = static_cast<std::uint32_t>(config.iterations),
        .lanes = config.parallelism,
    };
    return median_seconds(setting.repetitions, [&] {
        std::array<std::uint8_t, 32> tag{};
        const argon2::Inputs inputs{.password = password, .salt = salt, .secret = {}, .associated_data = {}};
        if (!argon2::hash(parameters, inputs, tag, {.block = g, .threads = 0}).has_value())
            std::fprintf(stderr, "Argon2 failed\n");
    });
}

// The memory-bandwidth bound: one pass that reads every block of a matrix of the same size and
// writes it elsewhere, each lane's share on its own thread, as a pass of Argon2 must at least.
double copy_pass_seconds(std::size_t lane_bytes, std::uint32_t lanes)
{
    std::vector<std::uint8_t> from(lane_bytes * lanes, 1);
    std::vector<std::uint8_t> to(lane_bytes * lanes, 2);
    return median_seconds(9, [&] {
        std::vector<std::jthread> threads;
        for (std::uint32_t lane = 0; lane < lanes; ++lane)
            threads.emplace_back([&, lane] { std::memcpy(&to[lane * lane_bytes], &from[lane * lane_bytes], lane_bytes); });
    });
}

// With `libargon2` (its time) the line ends in our speed relative to it.
void print_line(const char* what, double seconds, double per_block_ns, double libargon2, const char* note = "")
{
    std::printf("  %-22s %9.1f ms %8.1f ns per block per lane", what, seconds * 1e3, per_block_ns);
    if (libargon2 > 0)
        std::printf("  %.2fx libargon2's speed%s", libargon2 / seconds, note);
    std::printf("\n");
}

void bench_argon2(const Argon2Setting& setting)
{
    const Argon2KdfConfig& config = setting.config;
    std::array<std::uint8_t, 32> salt{7};
    std::array<std::uint8_t, 32> composite{8};
    const std::uint64_t kib = config.memory / 1024;
    const std::uint64_t lane_length = kib / (4 * config.parallelism) * 4;
    const double block_passes = static_cast<double>(lane_length * config.iterations);
    std::printf("%s: %llu blocks per lane\n", setting.name, static_cast<unsigned long long>(lane_length));

    const double direct = libargon2_seconds(setting, salt, composite, false);
    const Argon2Kdf kdf(salt, config);
    const double ours = median_seconds(setting.repetitions, [&] { (void)kdf.transform_key(composite); });
    print_line("ours (KDF)", ours, ours * 1e9 / block_passes, direct, " (target >= 1.80x)");
    const std::pair<const char*, argon2::BlockPath> paths[] = {
        {"ours, avx2", argon2::BlockPath::Avx2}, {"ours, sse2", argon2::BlockPath::Sse2},
        {"ours, portable", argon2::BlockPath::Portable}};
    for (const auto& [name, path] : paths) {
        if (const argon2::BlockFunction g = argon2::block_function(path)) {
            const double seconds = block_function_seconds(setting, g, salt, composite);
            print_line(name, seconds, seconds * 1e9 / block_passes, direct);
        }
    }
    print_line("libargon2", direct, direct * 1e9 / block_passes, 0);
    const double on_ours = libargon2_seconds(setting, salt, composite, true);
    print_line("libargon2, our memory", on_ours, on_ours * 1e9 / block_passes, 0);
    std::printf("  %-22s %.2fx (the block function and the schedule alone)\n", "ours against it", on_ours / ours);
    const double taking = median_seconds(setting.repetitions, [&] {
        (void)argon2::allocate_blocks(lane_length * config.parallelism);
    });
    std::printf("  %-22s %9.1f ms\n", "matrix taken and wiped", taking * 1e3);
    const double copy = copy_pass_seconds(lane_length * 1024, config.parallelism);
    std::printf("  %-22s %9.1f ms %8.1f ns per block per lane  (one pass; %llu passes: %.1f ms)\n", "copy bound",
                copy * 1e3, copy * 1e9 / static_cast<double>(lane_length),
                static_cast<unsigned long long>(config.iterations), copy * 1e3 * static_cast<double>(config.iterations));
}

void print_load(const char* when)
{
    std::array<char, 128> line{};
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fgets(line.data(), static_cast<int>(line.size()), file) == nullptr)
            line[0] = '\0';
        std::fclose(file);
    }
    std::printf("load average %s: %s", when, line.data());
}

}  // namespace

int main()
{
    print_load("at start");
    bench_aes_kdf();
    using Variant = Argon2KdfConfig::Variant;
    bench_argon2({"Argon2d 64 MiB, 10 iterations, parallelism 2", {Variant::D, 64 << 20, 10, 2, 0x13}, 7});
    bench_argon2({"Argon2id 96 MiB, 50 iterations, parallelism 4", {Variant::ID, 96 << 20, 50, 4, 0x13}, 3});
    print_load("at end");
}
