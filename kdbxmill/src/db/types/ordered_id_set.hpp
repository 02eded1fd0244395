#pragma once
// The child sets of a group: unique ids in insertion order. Adding an id appends it, adding one
// already present changes nothing, removing one keeps the order of the rest.
//
// Removal marks the id's slot and compacts once half the slots are marked, so that taking many
// entries out of one long list (a merge applying deletions) costs constant time each, not a
// search and shift of the whole list.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace kdbxmill {

template <class Id>
class OrderedIdSet {
public:
    // Visits the ids in order, skipping removed slots.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Id;
        using difference_type = std::ptrdiff_t;
        using pointer = const Id*;
        using reference = const Id&;

        const_iterator() = default;
        reference operator*() const { return set_->slots_[index_]; }
        pointer operator->() const { return &set_->slots_[index_]; }
        const_iterator& operator++()
        {
            ++index_;
            skip_removed();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }

    private:
        friend class OrderedIdSet;
        const_iterator(const OrderedIdSet* set, std::size_t index) : set_(set), index_(index) { skip_removed(); }
        void skip_removed()
        {
            while (index_ < set_->slots_.size() && !set_->live_[index_])
                ++index_;
        }

        const OrderedIdSet* set_ = nullptr;
        std::size_t index_ = 0;
    };

    OrderedIdSet() = default;
    OrderedIdSet(std::initializer_list<Id> ids)
    {
        for (const Id& id : ids)
            insert(id);
    }

    // True when the id was appended, false when it was already present.
    bool insert(const Id& id)
    {
        if (!positions_.emplace(id, slots_.size()).second)
            return false;
        slots_.push_back(id);
        live_.push_back(1);
        return true;
    }

    // True when the id was present.
    bool erase(const Id& id)
    {
        const auto it = positions_.find(id);
        if (it == positions_.end())
            return false;
        live_[it->second] = 0;
        positions_.erase(it);
        if (slots_.size() > 32 && positions_.size() * 2 < slots_.size())
            compact();
        return true;
    }

    void clear()
    {
        slots_.clear();
        live_.clear();
        positions_.clear();
    }

    bool contains(const Id& id) const { return positions_.contains(id); }
    std::size_t size() const { return positions_.size(); }
    bool empty() const { return positions_.empty(); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, slots_.size()); }
    // A copy of the ids in order; what removals iterate over while they change the set.
    std::vector<Id> ids() const { return std::vector<Id>(begin(), end()); }

    // Same ids in the same order.
    friend bool operator==(const OrderedIdSet& a, const OrderedIdSet& b)
    {
        if (a.size() != b.size())
            return false;
        auto x = a.begin();
        for (auto y = b.begin(); y != b.end(); ++x, ++y) {
            if (!(*x == *y))
                return false;
        }
        return true;
    }

private:
    void compact()
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (!live_[i])
                continue;
            slots_[kept] = slots_[i];
            positions_[slots_[kept]] = kept;
            ++kept;
        }
        slots_.resize(kept);
        live_.assign(kept, 1);
    }

    std::vector<Id> slots_;             // every appended id; removed ones stay until compaction
    std::vector<std::uint8_t> live_;    // 1 for a slot whose id is still in the set
    std::unordered_map<Id, std::size_t> positions_;  // id -> its slot
};

}  // namespace kdbxmill
