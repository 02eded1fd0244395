/*
 * Keeps a key alone on an anonymous mapped page, from construction through moves to its wiping.
 * Moves hand over the page pointer, so one object at a time owns the page and releases it.
 */
#include "state/locked_key.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace tarnwick::app {
namespace {

std::size_t page_size()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

LockedKey32::LockedKey32(const kdbxmill::SecretKey32& key)
{
    // A whole page, because locking and dump exclusion work on pages, not bytes.
    void* page = mmap(nullptr, page_size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        throw std::bad_alloc();
    page_ = static_cast<std::uint8_t*>(page);
    // Locked and excluded from dumps before the key is copied in.
    locked_ = mlock(page_, page_size()) == 0;
    (void)madvise(page_, page_size(), MADV_DONTDUMP);
    std::copy(key.span().begin(), key.span().end(), page_);
}

LockedKey32::LockedKey32(LockedKey32&& other) noexcept
    : page_(std::exchange(other.page_, nullptr)), locked_(std::exchange(other.locked_, false))
{
}

LockedKey32& LockedKey32::operator=(LockedKey32&& other) noexcept
{
    if (this != &other) {
        // Wipes and unmaps the page held so far, which would otherwise leak with its key.
        release();
        page_ = std::exchange(other.page_, nullptr);
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

kdbxmill::SecretKey32 LockedKey32::copy() const
{
    // Needs a live page: a moved-from object holds null.
    return kdbxmill::SecretKey32(std::span<const std::uint8_t, 32>(page_, 32));
}

void LockedKey32::release()
{
    if (!page_)
        return;
    // Wiped while still locked, so the key can't be swapped out in between.
    kdbxmill::secure_wipe(page_, kdbxmill::SecretKey32::size);
    if (locked_)
        (void)munlock(page_, page_size());
    (void)munmap(page_, page_size());
    page_ = nullptr;
    locked_ = false;
}

}  // namespace tarnwick::app
