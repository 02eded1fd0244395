// The DEFLATE level of saves, chosen by measurement: each level's size and time on the benchmark
// database's payload (its XML document, as a save writes it), on the kept threads as a save
// deflates it and on one thread, with the time to inflate it again (every open pays that); then
// the same for 16 MiB of random bytes, as attachments that are compressed already (scans,
// photos, archives) are.
//
//     deflate_level_bench [runs]     (the median of the runs is printed; default 3)

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_database.hpp"
#include "format/compression/compression.hpp"
#include "format/crypto/cipher.hpp"
#include "format/xml_db/write_document.hpp"

namespace {

using namespace kdbxmill;
using Clock = std::chrono::steady_clock;

class CountingSink final : public PayloadSink {
public:
    void take(SecretBytes&& piece) override { pieces.push_back(std::move(piece)); }
    std::vector<SecretBytes> pieces;
};

double cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Figures {
    double size = 0;
    double wall_ms = 0;  // on the kept threads
    double cpu_ms = 0;   // all threads' CPU for that
    double inflate_ms = 0;
};

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

Figures measure(std::span<const std::uint8_t> data, int level, int runs)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> inflate;
    Figures f;
    for (int run = 0; run < runs; ++run) {
        CountingSink sink;
        const double cpu_start = cpu_seconds();
        const auto start = Clock::now();
        {
            const auto writer = GZipCompression().writer(sink, level);
            // In the pieces the document writer hands over.
            for (std::size_t at = 0; at < data.size(); at += 65536)
                writer->write(data.subspan(at, std::min<std::size_t>(65536, data.size() - at)));
            writer->finish();
        }
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back((cpu_seconds() - cpu_start) * 1000);
        const SecretBytes member = join_secret_pieces(std::move(sink.pieces));
        f.size = static_cast<double>(member.size());
        const auto inflate_start = Clock::now();
        const auto back = GZipCompression().decompress(member.span());
        inflate.push_back(std::chrono::duration<double, std::milli>(Clock::now() - inflate_start).count());
        if (!back || back->size() != data.size()) {
            std::fprintf(stderr, "deflate_level_bench: level %d did not read back\n", level);
            std::exit(1);
        }
    }
    f.wall_ms = median(wall);
    f.cpu_ms = median(cpu);
    f.inflate_ms = median(inflate);
    return f;
}

void report(const char* label, std::span<const std::uint8_t> data, int runs)
{
    std::printf("\n%s: %.1f MiB, median of %d runs\n", label, static_cast<double>(data.size()) / 1048576.0, runs);
    std::printf("  %5s %12s %8s %12s %12s %12s\n", "level", "bytes", "ratio", "wall ms", "CPU ms", "inflate ms");
    for (int level = 1; level <= 9; ++level) {
        const Figures f = measure(data, level, runs);
        std::printf("  %5d %12.0f %8.3f %12.1f %12.1f %12.1f%s\n", level, f.size, f.size / static_cast<double>(data.size()),
                    f.wall_ms, f.cpu_ms, f.inflate_ms, level == GZipCompression::save_level ? "   <- saves" : "");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const Database db = bench::build_database();
    const auto plain = inner_cipher_from_config(InnerCipherConfig::ChaCha20, std::vector<std::uint8_t>(32, 7));
    auto dump = xml_db::xml_write_document(db, *plain);
    if (!dump) {
        std::fprintf(stderr, "deflate_level_bench: the document was not written\n");
        return 1;
    }
    const SecretBytes document = std::move(*dump).joined();
    std::array<double, 3> load{};
    ::getloadavg(load.data(), 3);
    std::printf("load average %.1f %.1f %.1f\n", load[0], load[1], load[2]);
    report("the XML document of 10,000 entries with 3 history versions each", document.span(), runs);
    std::vector<std::uint8_t> random_bytes(std::size_t{16} << 20);
    std::mt19937_64 random(49);
    for (auto& byte : random_bytes)
        byte = static_cast<std::uint8_t>(random());
    report("random bytes (an attachment compressed already)", random_bytes, runs);
    return 0;
}
