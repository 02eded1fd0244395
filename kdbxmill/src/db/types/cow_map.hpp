#pragma once
// A hash map whose records copies of the map share. Copying the map copies one pointer per
// record; a record is copied only when a map that shares it is about to change it, so a database
// kept as the way back from a change costs the records the change touches, not all of them.
//
// The interface follows std::unordered_map with three differences:
// - Reading never copies: the const lookups, and iteration, which yields pairs of a key and a
//   const record (`for (const auto& [id, entry] : map)`) even through a non-const map, so a loop
//   over every record cannot turn into a copy of every record by accident.
// - Writing copies what is shared first: the non-const at/operator[], the records reached through
//   the iterator the non-const find returns, and each_mut(), which goes over every record for
//   writing (and so copies every shared one: use it only to change them all).
// - Iterators yield a pair of references by value: `it->second` and structured bindings work as
//   with the standard map; `auto& [k, v] = *it` does not (bind with const auto& or auto&&).
//
// A record is shared while more than one map holds it; none of them changes it in place then.
// Two maps sharing records may live on different threads (one released on another thread while
// the other is changed): the decision to copy reads only the atomic count of holders, and a map
// whose count says it alone holds a record owns it outright.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>

namespace kdbxmill {

// The record copies made by every CowMap of the process so far (clone_deep not counted): tests
// count the copies a change makes, wherever it runs (a change of one record must copy that
// record, not all of them).
inline std::atomic<std::uint64_t>& cow_record_copies()
{
    static std::atomic<std::uint64_t> count{0};
    return count;
}

// An independent copy of a record, by the record's own deep copy when it has one.
template <class V>
V cow_record_copy(const V& record)
{
    if constexpr (requires { record.clone_deep(); })
        return record.clone_deep();
    else if constexpr (requires { record.clone(); })
        return record.clone();
    else
        return V(record);
}

template <class K, class V, class Hash = std::hash<K>>
class CowMap {
    using Holder = std::shared_ptr<V>;
    using Inner = std::unordered_map<K, Holder, Hash>;

    // The record held here alone, copied first when another map shares it.
    static V& own(Holder& holder)
    {
        if (holder.use_count() > 1) {
            holder = std::make_shared<V>(cow_record_copy(*holder));
            cow_record_copies().fetch_add(1, std::memory_order_relaxed);
        } else {
            // Whatever a holder that let go did with the record happened before it let go.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *holder;
    }

public:
    using key_type = K;
    using mapped_type = V;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using hasher = Hash;

    template <bool Const>
    class basic_iterator {
        using InnerIt = std::conditional_t<Const, typename Inner::const_iterator, typename Inner::iterator>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using reference = std::pair<const K&, std::conditional_t<Const, const V&, V&>>;
        using value_type = reference;
        using difference_type = std::ptrdiff_t;

        struct arrow {
            reference pair;
            const reference* operator->() const { return &pair; }
        };
        using pointer = arrow;

        basic_iterator() = default;
        explicit basic_iterator(InnerIt it) : it_(it) {}
        // A writing iterator reads as well.
        basic_iterator(const basic_iterator<!Const>& other)
            requires Const
            : it_(other.inner())
        {
        }

        reference operator*() const
        {
            if constexpr (Const)
                return reference(it_->first, *it_->second);
            else
                return reference(it_->first, own(it_->second));
        }
        arrow operator->() const { return arrow{**this}; }
        basic_iterator& operator++()
        {
            ++it_;
            return *this;
        }
        basic_iterator operator++(int)
        {
            basic_iterator before = *this;
            ++it_;
            return before;
        }
        // The key alone, without copying a shared record.
        const K& key() const { return it_->first; }

        const InnerIt& inner() const { return it_; }

        template <bool OtherConst>
        friend bool operator==(const basic_iterator& a, const basic_iterator<OtherConst>& b)
        {
            return typename Inner::const_iterator(a.inner()) == typename Inner::const_iterator(b.inner());
        }

    private:
        InnerIt it_{};
    };
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    CowMap() = default;
    // Copies share every record.
    CowMap(const CowMap&) = default;
    CowMap& operator=(const CowMap&) = default;
    CowMap(CowMap&&) noexcept = default;
    CowMap& operator=(CowMap&&) noexcept = default;

    // A copy that shares nothing: every record copied.
    CowMap clone_deep() const
    {
        CowMap copy;
        copy.map_.reserve(map_.size());
        for (const auto& [key, holder] : map_)
            copy.map_.emplace(key, std::make_shared<V>(cow_record_copy(*holder)));
        return copy;
    }

    size_type size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    void reserve(size_type count) { map_.reserve(count); }
    void clear() { map_.clear(); }

    // Reading: iteration always reads (see above).
    const_iterator begin() const { return const_iterator(map_.begin()); }
    const_iterator end() const { return const_iterator(map_.end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    bool contains(const K& key) const { return map_.contains(key); }
    size_type count(const K& key) const { return map_.count(key); }
    const_iterator find(const K& key) const { return const_iterator(map_.find(key)); }
    const V& at(const K& key) const { return *map_.at(key); }

    // Writing.
    iterator find(const K& key) { return iterator(map_.find(key)); }
    V& at(const K& key) { return own(map_.at(key)); }
    V& operator[](const K& key)
    {
        Holder& holder = map_[key];
        if (!holder)
            holder = std::make_shared<V>();
        return own(holder);
    }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(const K& key, Args&&... args)
    {
        const auto it = map_.find(key);
        if (it != map_.end())
            return {iterator(it), false};
        return {iterator(map_.emplace(key, std::make_shared<V>(std::forward<Args>(args)...)).first), true};
    }
    // As try_emplace: the arguments are the key and the record's constructor arguments.
    template <class... Args>
    std::pair<iterator, bool> emplace(const K& key, Args&&... args)
    {
        return try_emplace(key, std::forward<Args>(args)...);
    }
    template <class M>
    std::pair<iterator, bool> insert_or_assign(const K& key, M&& record)
    {
        const auto [it, inserted] = map_.insert_or_assign(key, std::make_shared<V>(std::forward<M>(record)));
        return {iterator(it), inserted};
    }

    size_type erase(const K& key) { return map_.erase(key); }
    iterator erase(const_iterator it) { return iterator(map_.erase(it.inner())); }
    // As std::erase_if: the predicate sees the pair of the key and the const record.
    template <class Predicate>
    friend size_type erase_if(CowMap& map, Predicate pred)
    {
        return std::erase_if(map.map_, [&](const auto& item) {
            return pred(typename const_iterator::reference(item.first, *item.second));
        });
    }

    // Every record for writing (shared ones copied first), as f(key, record&).
    template <class F>
    void each_mut(F&& f)
    {
        for (auto& [key, holder] : map_)
            f(std::as_const(key), own(holder));
    }

    // Whether both maps hold the record under this key as one shared record (tests and
    // diagnostics: which records a copy still shares).
    bool shares(const CowMap& other, const K& key) const
    {
        const auto mine = map_.find(key);
        const auto theirs = other.map_.find(key);
        return mine != map_.end() && theirs != other.map_.end() && mine->second == theirs->second;
    }

    // The same keys with equal records.
    friend bool operator==(const CowMap& a, const CowMap& b)
    {
        if (a.map_.size() != b.map_.size())
            return false;
        for (const auto& [key, holder] : a.map_) {
            const auto it = b.map_.find(key);
            if (it == b.map_.end() || (it->second != holder && !(*it->second == *holder)))
                return false;
        }
        return true;
    }

private:
    Inner map_;
};

}  // namespace kdbxmill
