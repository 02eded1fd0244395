#pragma once
// The string fields of an entry version by name, held in one array sorted by name. A version has
// a handful of fields, and a database of many entries with histories has hundreds of thousands of
// versions: one block per version, rather than a node per field and a bucket array, keeps the
// model of a large file small, and an open spends much of its time touching the model's memory
// for the first time.
//
// The interface is the part of std::unordered_map's that the model's users need, with the same
// element type (a const name and its value). Iteration goes in ascending byte order of the names.
// Adding or removing a name moves the fields after it, so iterators and references into the map
// end with any change of its set of names (assigning to a value found keeps them). Adding names in
// ascending order only appends.

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/types/value.hpp"

namespace kdbxmill {

class FieldMap {
public:
    using key_type = std::string;
    using mapped_type = Value;
    using value_type = std::pair<const std::string, Value>;
    using size_type = std::size_t;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    FieldMap() = default;
    FieldMap(FieldMap&&) noexcept = default;
    FieldMap& operator=(FieldMap&&) noexcept = default;
    // Copies of protected values must be explicit, as for Value.
    FieldMap(const FieldMap&) = delete;
    FieldMap& operator=(const FieldMap&) = delete;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    const_iterator cbegin() const { return items_.cbegin(); }
    const_iterator cend() const { return items_.cend(); }

    size_type size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void reserve(size_type count) { items_.reserve(count); }
    void clear() { items_.clear(); }

    iterator find(std::string_view name)
    {
        const auto at = lower_bound(name);
        return at != items_.end() && at->first == name ? at : items_.end();
    }
    const_iterator find(std::string_view name) const { return const_cast<FieldMap&>(*this).find(name); }
    bool contains(std::string_view name) const { return find(name) != end(); }
    size_type count(std::string_view name) const { return contains(name) ? 1 : 0; }

    Value& at(std::string_view name)
    {
        const auto it = find(name);
        if (it == items_.end())
            throw std::out_of_range("FieldMap::at: no field of that name");
        return it->second;
    }
    const Value& at(std::string_view name) const { return const_cast<FieldMap&>(*this).at(name); }

    // The name's value, an empty unprotected one added when the name is absent.
    Value& operator[](std::string_view name) { return emplace(name, Value()).first->second; }

    // Adds the field unless the name is present; answers where the name's field is and whether it
    // was added.
    template <class Name>
    std::pair<iterator, bool> emplace(Name&& name, Value value)
    {
        const std::string_view key(name);
        const auto at = lower_bound(key);
        if (at != items_.end() && at->first == key)
            return {at, false};
        return {insert_before(at, std::string(std::forward<Name>(name)), std::move(value)), true};
    }

    // Adds the field, or replaces the value of the name's field.
    template <class Name>
    std::pair<iterator, bool> insert_or_assign(Name&& name, Value value)
    {
        const std::string_view key(name);
        const auto at = lower_bound(key);
        if (at != items_.end() && at->first == key) {
            at->second = std::move(value);
            return {at, false};
        }
        return {insert_before(at, std::string(std::forward<Name>(name)), std::move(value)), true};
    }

    // Every field of `more` added, or its value replacing that of the name's field; of two fields
    // of `more` with one name the later one wins. Any order of `more` costs a sort, not a move of
    // the fields per field.
    void insert_or_assign_all(std::vector<std::pair<std::string, Value>>&& more);

    iterator erase(const_iterator position);
    size_type erase(std::string_view name)
    {
        const auto it = find(name);
        if (it == items_.end())
            return 0;
        erase(it);
        return 1;
    }

    // Every field for which `pred` holds removed, as std::erase_if does for the standard maps;
    // answers how many went.
    template <class Pred>
    friend size_type erase_if(FieldMap& map, Pred pred)
    {
        std::vector<value_type> kept;
        kept.reserve(map.items_.size());
        for (value_type& field : map.items_)
            if (!pred(std::as_const(field)))
                kept.emplace_back(field.first, std::move(field.second));
        const size_type removed = map.items_.size() - kept.size();
        map.items_ = std::move(kept);
        return removed;
    }

    // Equal when both hold the same names with equal values: the order is that of the names.
    friend bool operator==(const FieldMap&, const FieldMap&) = default;

private:
    iterator lower_bound(std::string_view name)
    {
        return std::ranges::lower_bound(items_, name, {}, [](const value_type& field) { return std::string_view(field.first); });
    }
    // The array again with the field before `position`; the names are const, so the fields around
    // it are built anew (an append into room already there builds only the new one).
    iterator insert_before(iterator position, std::string name, Value value);

    std::vector<value_type> items_;
};

}  // namespace kdbxmill
