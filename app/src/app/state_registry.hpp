#pragma once
// The shell's registry of shared state: one record per type, registered once at start-up and
// looked up from the application handle from then on.

#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "util/panic.hpp"

namespace tarnwick::app {

// The full name a registry message gives for a record type.
template <class T>
struct StateName;

class StateRegistry {
public:
    // Registers the record; false, and the new one discarded, when one of that type is there.
    template <class T>
    bool manage(std::shared_ptr<T> record)
    {
        const std::lock_guard lock(mutex_);
        return records_.try_emplace(std::type_index(typeid(T)), std::move(record)).second;
    }

    // The record, or none before it was registered.
    template <class T>
    std::shared_ptr<T> try_state() const
    {
        const std::lock_guard lock(mutex_);
        const auto found = records_.find(std::type_index(typeid(T)));
        return found == records_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

    // The record; a lookup before its registration is a broken invariant.
    template <class T>
    T& state() const
    {
        if (auto record = try_state<T>())
            return *record;
        not_managed(StateName<T>::value);
    }

private:
    [[noreturn]] static void not_managed(std::string_view type_name);

    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> records_;
};

}  // namespace tarnwick::app
