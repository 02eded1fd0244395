#pragma once
// A 32-byte key on a page of its own that is locked in RAM (never swapped out) and left out of
// core dumps, zeroed before the page goes back. For the keys kept for the life of the process.

#include <cstdint>
#include <span>

#include "util/secret.hpp"

namespace tarnwick::app {

class LockedKey32 {
public:
    explicit LockedKey32(const kdbxmill::SecretKey32& key);
    LockedKey32(LockedKey32&& other) noexcept;
    LockedKey32& operator=(LockedKey32&& other) noexcept;
    LockedKey32(const LockedKey32&) = delete;
    LockedKey32& operator=(const LockedKey32&) = delete;
    ~LockedKey32() { release(); }

    kdbxmill::SecretKey32 copy() const;
    // Whether the page could be locked; a key on an unlocked page is kept all the same.
    bool locked() const { return locked_; }
    const std::uint8_t* data() const { return page_; }

private:
    void release();

    std::uint8_t* page_ = nullptr;
    bool locked_ = false;
};

}  // namespace tarnwick::app
