#include "support/memory_scan.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnwick::app::testing {
namespace {

constexpr std::uint8_t mask = 0xA5;

}  // namespace

std::string masked(std::span<const std::uint8_t> bytes)
{
    std::string out;
    for (const std::uint8_t byte : bytes)
        out.push_back(static_cast<char>(byte ^ mask));
    return out;
}

kdbxmill::SecretText random_secret()
{
    std::uint8_t raw[24];
    if (getrandom(raw, sizeof raw, 0) != sizeof raw)
        std::abort();
    kdbxmill::SecretBytes text = kdbxmill::SecretBytes::with_capacity(sizeof raw);
    for (const std::uint8_t byte : raw)
        text.push_back(static_cast<std::uint8_t>('a' + byte % 26));
    kdbxmill::secure_wipe(raw, sizeof raw);
    return kdbxmill::SecretText(std::move(text));
}

int occurrences(const std::vector<std::string>& needles)
{
    std::ifstream maps("/proc/self/maps");
    const int memory = open("/proc/self/mem", O_RDONLY);
    std::vector<std::uint8_t> chunk(1 << 20);
    int found = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        if (permissions.empty() || permissions[0] != 'r')
            continue;
        const std::uint64_t begin = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (end - begin > (1ull << 30))
            continue;  // the sanitizer's shadow reservations
        for (std::uint64_t at = begin; at < end; at += chunk.size()) {
            const std::size_t want = std::min<std::uint64_t>(chunk.size(), end - at);
            const ssize_t got = pread(memory, chunk.data(), want, static_cast<off_t>(at));
            if (got <= 0)
                break;
            for (const std::string& needle : needles)
                for (std::size_t i = 0; i + needle.size() <= static_cast<std::size_t>(got); ++i) {
                    std::size_t j = 0;
                    while (j < needle.size() && (chunk[i + j] ^ mask) == static_cast<std::uint8_t>(needle[j]))
                        ++j;
                    found += j == needle.size();
                }
        }
    }
    close(memory);
    kdbxmill::secure_wipe(chunk.data(), chunk.size());
    return found;
}

}  // namespace tarnwick::app::testing
