#pragma once
// The child sets of a group: unique ids in insertion order. Adding an id appends it, adding one
// already present changes nothing, removing one keeps the order of the rest.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <unordered_set>
#include <vector>

namespace kdbxmill {

template <class Id>
class OrderedIdSet {
public:
    using const_iterator = typename std::vector<Id>::const_iterator;

    OrderedIdSet() = default;
    OrderedIdSet(std::initializer_list<Id> ids)
    {
        for (const Id& id : ids)
            insert(id);
    }

    // True when the id was appended, false when it was already present.
    bool insert(const Id& id)
    {
        if (!members_.insert(id).second)
            return false;
        order_.push_back(id);
        return true;
    }

    // True when the id was present.
    bool erase(const Id& id)
    {
        if (members_.erase(id) == 0)
            return false;
        order_.erase(std::find(order_.begin(), order_.end(), id));
        return true;
    }

    void clear()
    {
        order_.clear();
        members_.clear();
    }

    bool contains(const Id& id) const { return members_.contains(id); }
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }
    // The ids in order; a copy of this is what removals iterate over.
    const std::vector<Id>& ids() const { return order_; }

    // Same ids in the same order.
    friend bool operator==(const OrderedIdSet& a, const OrderedIdSet& b) { return a.order_ == b.order_; }

private:
    std::vector<Id> order_;
    std::unordered_set<Id> members_;
};

}  // namespace kdbxmill
