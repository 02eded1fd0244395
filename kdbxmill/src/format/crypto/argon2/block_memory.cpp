#include "format/crypto/argon2/block_memory.hpp"

#include <cstdlib>

#include <sys/mman.h>

#include "util/secret.hpp"

namespace kdbxmill::argon2 {

namespace {

memory_testing::ReleaseObserver block_release_observer = nullptr;

constexpr std::size_t huge_page = std::size_t{2} << 20;

}  // namespace

void WipeBlocks::operator()(Block* blocks) const
{
    secure_wipe(blocks, count * sizeof(Block));
    if (block_release_observer != nullptr)
        block_release_observer(blocks, count);
    std::free(blocks);
}

BlockMemory allocate_blocks(std::size_t count)
{
    const std::size_t bytes = count * sizeof(Block);
    if (bytes < huge_page) {
        void* memory = std::aligned_alloc(alignof(Block), bytes);
        return BlockMemory(static_cast<Block*>(memory), WipeBlocks{count});
    }
    // Taking the pages one fault at a time can cost more than filling them: a matrix of any size
    // asks for huge pages and has its page tables filled in one call. Both are only hints; where
    // the system declines, the pages come one fault at a time as before.
    const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    void* memory = std::aligned_alloc(huge_page, rounded);
    if (memory != nullptr) {
        (void)madvise(memory, rounded, MADV_HUGEPAGE);
        (void)madvise(memory, rounded, MADV_POPULATE_WRITE);
    }
    return BlockMemory(static_cast<Block*>(memory), WipeBlocks{count});
}

namespace memory_testing {
void set_release_observer(ReleaseObserver observer) { block_release_observer = observer; }
}  // namespace memory_testing

}  // namespace kdbxmill::argon2
