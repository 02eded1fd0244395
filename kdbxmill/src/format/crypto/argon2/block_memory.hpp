#pragma once
// The memory matrix: one allocation of whole blocks, its pages taken up front, every byte of it
// wiped before it goes back.

#include <cstddef>
#include <memory>

#include "format/crypto/argon2/block.hpp"

namespace kdbxmill::argon2 {

struct WipeBlocks {
    std::size_t count;
    void operator()(Block* blocks) const;
};

using BlockMemory = std::unique_ptr<Block[], WipeBlocks>;

// Null when the system cannot give that much memory.
BlockMemory allocate_blocks(std::size_t count);

namespace memory_testing {
// Test seam: called with every matrix just before it is freed, after its wipe, so a test can
// check that the whole matrix was wiped. Not for production use.
using ReleaseObserver = void (*)(const Block* blocks, std::size_t count);
void set_release_observer(ReleaseObserver observer);
}  // namespace memory_testing

}  // namespace kdbxmill::argon2
