/*
 * Changes the sorted field array while keeping names unique and ascending, which the binary search
 * in lower_bound relies on. Names are const and cannot be assigned over, so a change in the middle
 * builds a second vector, copying the names and moving the values, and then swaps it in for the
 * old one.
 */
#include "db/types/field_map.hpp"

#include <algorithm>

namespace kdbxmill {

FieldMap::iterator FieldMap::insert_before(iterator position, std::string name, Value value)
{
    if (position == items_.end() && items_.size() < items_.capacity()) {
        items_.emplace_back(std::move(name), std::move(value));
        return items_.end() - 1;
    }
    // Taken as a number because replacing items_ ends every iterator into it.
    const auto index = position - items_.begin();
    std::vector<value_type> grown;
    // Doubling keeps repeated appends cheap: a full array of 4 grows to 8, while an empty one gets
    // room for 1.
    grown.reserve(std::max<size_type>(items_.size() + 1, 2 * items_.size()));
    for (auto it = items_.begin(); it != position; ++it)
        grown.emplace_back(it->first, std::move(it->second));
    grown.emplace_back(std::move(name), std::move(value));
    for (auto it = position; it != items_.end(); ++it)
        grown.emplace_back(it->first, std::move(it->second));
    items_ = std::move(grown);
    return items_.begin() + index;
}

FieldMap::iterator FieldMap::erase(const_iterator position)
{
    const auto index = position - items_.cbegin();
    std::vector<value_type> kept;
    // The position must name an existing field: on an empty map size() - 1 would wrap round.
    kept.reserve(items_.size() - 1);
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it != position)
            kept.emplace_back(it->first, std::move(it->second));
    items_ = std::move(kept);
    return items_.begin() + index;
}

void FieldMap::insert_or_assign_all(std::vector<std::pair<std::string, Value>>&& more)
{
    const auto by_name = [](const auto& field) { return std::string_view(field.first); };
    // Stability matters: fields of one name keep their given order, so the last of a run is the
    // latest given.
    if (!std::ranges::is_sorted(more, {}, by_name))
        std::ranges::stable_sort(more, {}, by_name);
    // Of a run of one name the last field stands for the run; fields that all come after the
    // map's own are appended.
    const bool sorted_apart = more.empty() || items_.empty() || items_.back().first < more.front().first;
    // The comparison is strict, so a name equal to the map's last one goes to the merge below and
    // replaces it there.
    if (sorted_apart) {
        items_.reserve(items_.size() + more.size());
        for (std::size_t i = 0; i < more.size(); ++i)
            if (i + 1 == more.size() || more[i + 1].first != more[i].first)
                items_.emplace_back(std::move(more[i].first), std::move(more[i].second));
        return;
    }
    std::vector<value_type> merged;
    merged.reserve(items_.size() + more.size());
    auto old = items_.begin();
    // With A and C in the map and B and C in more, A is moved first, then B is added; the old C is
    // then skipped and the new C takes its place.
    for (std::size_t i = 0; i < more.size(); ++i) {
        if (i + 1 != more.size() && more[i + 1].first == more[i].first)
            continue;
        for (; old != items_.end() && old->first < more[i].first; ++old)
            merged.emplace_back(old->first, std::move(old->second));
        if (old != items_.end() && old->first == more[i].first)
            ++old;
        merged.emplace_back(std::move(more[i].first), std::move(more[i].second));
    }
    // Fields whose names sort after the last of more are still to be carried over.
    for (; old != items_.end(); ++old)
        merged.emplace_back(old->first, std::move(old->second));
    items_ = std::move(merged);
}

}  // namespace kdbxmill
