#include "format/crypto/argon2/block_memory.hpp"

#include <cstdlib>

#include "util/secret.hpp"

namespace kdbxmill::argon2 {

namespace {

memory_testing::ReleaseObserver release_observer = nullptr;

}  // namespace

void WipeBlocks::operator()(Block* blocks) const
{
    secure_wipe(blocks, count * sizeof(Block));
    if (release_observer != nullptr)
        release_observer(blocks, count);
    std::free(blocks);
}

BlockMemory allocate_blocks(std::size_t count)
{
    void* memory = std::aligned_alloc(alignof(Block), count * sizeof(Block));
    return BlockMemory(static_cast<Block*>(memory), WipeBlocks{count});
}

namespace memory_testing {
void set_release_observer(ReleaseObserver observer) { release_observer = observer; }
}  // namespace memory_testing

}  // namespace kdbxmill::argon2
