// Upload and download of a 20 MiB file to Apache mod_dav over loopback HTTPS: the WebDAV client
// against the curl command line making the same two requests on one connection, in the same run.
// Each pass uses a fresh client (so its TLS handshake is timed too) and must need exactly one
// connection and one full TLS handshake for both requests, as the server's log counts them.
//
//     webdav_apache_bench [passes]     (medians and bests of the passes are printed; default 9)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/apache_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "sync/webdav_client.hpp"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr std::size_t file_size = 20 * 1024 * 1024;

struct PassTimes {
    double upload = 0;    // seconds
    double download = 0;  // seconds
};

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

double best(std::vector<double> values)
{
    return *std::ranges::min_element(values);
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::uint8_t> payload()
{
    std::vector<std::uint8_t> bytes(file_size);
    std::uint64_t state = 0x9E3779B97F4A7C15u;  // incompressible, like an encrypted database
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

[[noreturn]] void give_up(const std::string& why)
{
    std::fprintf(stderr, "webdav_apache_bench: %s\n", why.c_str());
    std::exit(1);
}

PassTimes client_pass(const testing::ApacheServer& apache, const std::vector<std::uint8_t>& bytes, int pass)
{
    sync::RemoteAccount account{apache.url("bench-client-" + std::to_string(pass) + ".kdbx"), "tester",
                                kdbxmill::SecretText("secret")};
    PassTimes times;
    const auto start = Clock::now();
    auto client = sync::Client::create(account, "/bench/db.kdbx", "/bench/state.toml", 3,
                                       sync::ClientOptions{.ca_file = apache.ca_file(), .timeouts = {}});
    if (!client)
        give_up(client.error().message());
    if (auto put = (*client)->put((*client)->url(), bytes); !put)
        give_up(put.error().message());
    times.upload = seconds_since(start);
    const auto download_start = Clock::now();
    auto file = (*client)->download();
    if (!file || file->bytes.size() != bytes.size())
        give_up(file ? "short download" : file.error().message());
    times.download = seconds_since(download_start);
    return times;
}

// curl's own timing of each transfer (time_total), so that starting the process is not counted.
PassTimes curl_pass(const testing::ApacheServer& apache, const std::filesystem::path& file, int pass)
{
    const std::string url = apache.url("bench-curl-" + std::to_string(pass) + ".kdbx");
    const auto result = kdbxmill::testing::run_process({
        "curl", "-sS", "--fail", "--cacert", apache.ca_file().string(), "-u", "tester:secret", "-H", "Expect:",
        "-w", "%{time_total}\n", "-T", file.string(), "-o", "/dev/null", url,
        "--next", "--cacert", apache.ca_file().string(), "-u", "tester:secret", "-w", "%{time_total}\n",
        "-o", "/dev/null", url});
    if (result.exit_code != 0)
        give_up("curl failed: " + result.err);
    PassTimes times;
    std::istringstream(result.out) >> times.upload >> times.download;
    return times;
}

double megabytes_per_second(double seconds)
{
    return static_cast<double>(file_size) / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    testing::ApacheServer apache;
    testing::TempDir dir;
    const auto bytes = payload();
    const auto file = dir / "payload.kdbx";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    std::vector<double> client_up, client_down, curl_up, curl_down;
    std::size_t worst_connections = 0, worst_handshakes = 0;
    for (int pass = 0; pass < passes; ++pass) {
        // Alternating which goes first evens out what the server and the caches carry over.
        const bool client_first = pass % 2 == 0;
        PassTimes ours, theirs;
        if (!client_first)
            theirs = curl_pass(apache, file, pass);
        const std::size_t connections_before = apache.connections();
        const std::size_t handshakes_before = apache.full_handshakes();
        ours = client_pass(apache, bytes, pass);
        worst_connections = std::max(worst_connections, apache.connections() - connections_before);
        worst_handshakes = std::max(worst_handshakes, apache.full_handshakes() - handshakes_before);
        if (client_first)
            theirs = curl_pass(apache, file, pass);
        client_up.push_back(ours.upload);
        client_down.push_back(ours.download);
        curl_up.push_back(theirs.upload);
        curl_down.push_back(theirs.download);
    }

    const double up = megabytes_per_second(median(client_up));
    const double down = megabytes_per_second(median(client_down));
    const double curl_upload = megabytes_per_second(median(curl_up));
    const double curl_download = megabytes_per_second(median(curl_down));
    std::printf("20 MiB over loopback HTTPS to Apache mod_dav, median of %d passes\n", passes);
    std::printf("  upload    client %8.1f MB/s   curl %8.1f MB/s   ratio %.2f (target >= 0.90)\n", up, curl_upload,
                up / curl_upload);
    std::printf("  download  client %8.1f MB/s   curl %8.1f MB/s   ratio %.2f (target >= 0.90)\n", down,
                curl_download, down / curl_download);
    std::printf("  best passes: upload ratio %.2f, download ratio %.2f\n", best(curl_up) / best(client_up),
                best(curl_down) / best(client_down));
    std::printf("  per pass (PUT + GET): at most %zu connection(s), %zu full TLS handshake(s) (target 1)\n",
                worst_connections, worst_handshakes);
    return 0;
}
