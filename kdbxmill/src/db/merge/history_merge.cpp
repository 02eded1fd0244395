// Merging two history lists into one, newest first. A version both sides hold is kept once, so
// merging the same history twice changes nothing.

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "db/merge/merge_log.hpp"
#include "db/types/entry.hpp"

namespace kdbxmill {

namespace {

// Versions without a modification time take the epoch, which stays in the result.
void stamp_missing_times(std::vector<Entry>& versions, const char* side, std::vector<std::string>& warnings)
{
    for (Entry& version : versions) {
        if (version.times.last_modification)
            continue;
        warnings.push_back(fmt::format("{} history entry {} did not have a last modification timestamp", side, version.id));
        version.times.last_modification = Timestamp::unix_epoch();
    }
}

// Stable: versions with equal times keep their order. (Sorted through an index list, since
// std::stable_sort draws on a deprecated buffer helper of the standard library.)
void sort_oldest_first(std::vector<Entry>& versions)
{
    std::vector<std::size_t> order(versions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        const Timestamp& x = *versions[a].times.last_modification;
        const Timestamp& y = *versions[b].times.last_modification;
        return x < y || (x == y && a < b);
    });
    std::vector<Entry> sorted;
    sorted.reserve(versions.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(versions[i]));
    versions = std::move(sorted);
}

Entry take_newest(std::vector<Entry>& versions)
{
    Entry newest = std::move(versions.back());
    versions.pop_back();
    return newest;
}

}  // namespace

std::vector<Entry> Entry::merge_history(std::vector<Entry> destination, std::vector<Entry> source,
                                        std::vector<std::string>& warnings)
{
    stamp_missing_times(destination, "Destination", warnings);
    stamp_missing_times(source, "Source", warnings);
    sort_oldest_first(destination);
    sort_oldest_first(source);

    std::vector<Entry> merged;
    merged.reserve(destination.size() + source.size());
    while (!destination.empty() || !source.empty()) {
        if (source.empty()) {
            merged.push_back(take_newest(destination));
            continue;
        }
        if (destination.empty()) {
            merged.push_back(take_newest(source));
            continue;
        }
        const Timestamp d = *destination.back().times.last_modification;
        const Timestamp s = *source.back().times.last_modification;
        if (s < d) {
            merged.push_back(take_newest(destination));
        } else if (d < s) {
            merged.push_back(take_newest(source));
        } else if (has_diverged(destination.back(), source.back())) {
            warnings.push_back(fmt::format("History entries for {} have the same modification timestamp {} but have diverged.",
                                           destination.back().id, merge_time_text(d)));
            merged.push_back(take_newest(destination));
            merged.push_back(take_newest(source));
        } else {
            merged.push_back(take_newest(destination));
            source.pop_back();
        }
    }
    return merged;
}

}  // namespace kdbxmill
