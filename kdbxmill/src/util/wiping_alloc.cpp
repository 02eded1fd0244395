#include "util/wiping_alloc.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/secret.hpp"

namespace kdbxmill {

namespace {

// Each block carries its size in front, since free() is not told it. 16 bytes keep the caller's
// part aligned as malloc's is.
constexpr std::size_t header = 16;

std::size_t size_of(void* block)
{
    std::size_t size = 0;
    std::memcpy(&size, static_cast<std::uint8_t*>(block) - header, sizeof size);
    return size;
}

}  // namespace

void* wiping_malloc(std::size_t size)
{
    if (size > SIZE_MAX - header)
        return nullptr;
    auto* raw = static_cast<std::uint8_t*>(std::malloc(header + size));
    if (raw == nullptr)
        return nullptr;
    std::memcpy(raw, &size, sizeof size);
    return raw + header;
}

void* wiping_realloc(void* block, std::size_t size)
{
    if (block == nullptr)
        return wiping_malloc(size);
    void* moved = wiping_malloc(size);
    if (moved == nullptr)
        return nullptr;  // the old block stays valid, as realloc promises
    std::memcpy(moved, block, std::min(size, size_of(block)));
    wiping_free(block);
    return moved;
}

void wiping_free(void* block)
{
    if (block == nullptr)
        return;
    auto* raw = static_cast<std::uint8_t*>(block) - header;
    secure_wipe(raw, header + size_of(block));
    std::free(raw);
}

}  // namespace kdbxmill
