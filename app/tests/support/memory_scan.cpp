/*
 * Counts how often given byte strings occur in a process's memory, and lists a process with its
 * descendants, both by reading /proc. Needles arrive XOR-masked and are compared without being
 * unmasked as a whole. occurrences_in walks the readable mappings in overlapping chunks and passes
 * each to count_in, while occurrences adds up the result for the calling process itself.
 */
#include "support/memory_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tarnwick::app::testing {
namespace {

// XOR with the same value masks and unmasks: 'a' is 0x61 and becomes 0xC4, and 0xC4 ^ 0xA5 is 0x61
// again.
constexpr std::uint8_t mask = 0xA5;

// Counts the needles starting at or after `fresh` (what the previous chunk's tail did not hold).
void count_in(std::span<const std::uint8_t> data, std::size_t fresh, const std::vector<std::string>& needles,
              const std::string& mapping, std::vector<Found>& found)
{
    for (std::size_t n = 0; n < needles.size(); ++n) {
        const std::string& needle = needles[n];
        // An empty needle has no first byte to search for, and a longer one would make last_start
        // wrap below zero.
        if (needle.empty() || needle.size() > data.size())
            continue;
        // Only this one byte is unmasked, for memchr to find candidates. The rest is compared by
        // masking the data, so the full secret is never assembled here.
        const std::uint8_t first = static_cast<std::uint8_t>(needle[0]) ^ mask;
        const std::size_t last_start = data.size() - needle.size();
        std::size_t at = 0;
        while (at <= last_start) {
            const void* hit = std::memchr(data.data() + at, first, last_start - at + 1);
            if (!hit)
                break;
            const std::size_t i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data());
            std::size_t j = 1;
            while (j < needle.size() && (data[i + j] ^ mask) == static_cast<std::uint8_t>(needle[j]))
                ++j;
            // A match counts only if it ends past `fresh`. With fresh = 3, a needle of 4 at offset
            // 0 ends at 4 and is new, while one of 2 at offset 0 lies wholly in the tail and was
            // counted with the previous chunk.
            if (j == needle.size() && i + needle.size() > fresh) {
                ++found[n].total;
                ++found[n].by_mapping[mapping];
            }
            // Moving on by one byte lets overlapping matches count: "aa" occurs twice in "aaa".
            at = i + 1;
        }
    }
}

}  // namespace

std::string masked(std::span<const std::uint8_t> bytes)
{
    std::string out;
    for (const std::uint8_t byte : bytes)
        out.push_back(static_cast<char>(byte ^ mask));
    return out;
}

// Each ASCII byte is followed by a zero high byte, which masks to the mask itself: 'a' gives 0xC4
// 0xA5.
std::string masked_utf16(std::span<const std::uint8_t> bytes)
{
    std::string out;
    for (const std::uint8_t byte : bytes) {
        out.push_back(static_cast<char>(byte ^ mask));
        out.push_back(static_cast<char>(mask));
    }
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
    // The letters can be worked out from these bytes, so they are wiped as well.
    kdbxmill::secure_wipe(raw, sizeof raw);
    return kdbxmill::SecretText(std::move(text));
}

std::optional<std::vector<Found>> occurrences_in(pid_t pid, const std::vector<std::string>& needles)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream maps(folder + "/maps");
    const int memory = open((folder + "/mem").c_str(), O_RDONLY);
    if (!maps || memory < 0) {
        if (memory >= 0)
            close(memory);
        return std::nullopt;
    }
    // Starting at 1 keeps the tail length from wrapping below zero when there are no needles or
    // only empty ones.
    std::size_t longest = 1;
    for (const std::string& needle : needles)
        longest = std::max(longest, needle.size());
    // Each chunk starts with the previous one's tail, so a needle across the seam is seen once.
    const std::size_t tail = longest - 1;
    std::vector<std::uint8_t> chunk(tail + (1 << 20));
    std::vector<Found> found(needles.size());
    bool read_any = false;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode;
        // The rest of the line is taken whole because a path may contain spaces. A mapping without
        // a name leaves the path empty.
        std::getline(fields >> std::ws, path);
        if (permissions.empty() || permissions[0] != 'r')
            continue;
        const std::uint64_t begin = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (end - begin > (1ull << 30))
            continue;  // the sanitizer's shadow reservations
        const std::string mapping = path.empty() ? "[anon]" : path;
        // Reset for each mapping, so bytes from two different mappings are never joined into a
        // match.
        std::size_t kept = 0;
        for (std::uint64_t at = begin; at < end;) {
            const std::size_t want = std::min<std::uint64_t>(chunk.size() - kept, end - at);
            const ssize_t got = pread(memory, chunk.data() + kept, want, static_cast<off_t>(at));
            // A failed read gives up the rest of this mapping only, and the scan goes on with the
            // next.
            if (got <= 0)
                break;
            read_any = true;
            const std::size_t size = kept + static_cast<std::size_t>(got);
            count_in(std::span<const std::uint8_t>(chunk.data(), size), kept, needles, mapping, found);
            at += static_cast<std::uint64_t>(got);
            // Keeps the last bytes for the next round. With a longest needle of 24, 23 bytes move
            // to the front, too few to hold that needle whole but enough to complete one that
            // crosses the seam.
            kept = std::min(tail, size);
            std::memmove(chunk.data(), chunk.data() + size - kept, kept);
        }
    }
    close(memory);
    kdbxmill::secure_wipe(chunk.data(), chunk.size());
    // Tells memory that could not be read apart from memory that was read and held no match.
    if (!read_any)
        return std::nullopt;
    return found;
}

int occurrences(const std::vector<std::string>& needles)
{
    const auto found = occurrences_in(getpid(), needles);
    if (!found)
        std::abort();  // a process can always read its own memory
    int total = 0;
    for (const Found& one : *found)
        total += one.total;
    return total;
}

std::vector<ProcessName> process_tree(pid_t root)
{
    // Parents by child, from every process's stat line: "pid (name) state ppid ...".
    std::map<pid_t, pid_t> parent_of;
    std::map<pid_t, std::string> name_of;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            // Names that are not numbers give 0 and are skipped. A process may also end before its
            // stat file is read, which drops it from the result.
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            if (!std::getline(stat, line))
                continue;
            // The name may itself hold spaces and parentheses, so it runs from the first '(' to
            // the last ')'. "12 (a) b) S 1" gives the name "a) b" and the parent 1.
            const std::size_t open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            parent_of[pid] = parent;
            name_of[pid] = line.substr(open + 1, close - open - 1);
        }
        closedir(proc);
    }
    std::vector<ProcessName> tree;
    if (name_of.contains(root))
        tree.push_back({root, name_of[root]});
    // The list grows while it is walked, so children of children are reached in turn. Indexing is
    // needed because push_back may move the elements. An unknown root gives an empty list.
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : parent_of)
            if (parent == tree[i].pid)
                tree.push_back({pid, name_of[pid]});
    return tree;
}

}  // namespace tarnwick::app::testing
