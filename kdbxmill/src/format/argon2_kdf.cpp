// Argon2 through the reference library. Our own checks run first, in a fixed order, so every
// out-of-range setting gives our error before the library is asked.

#include <algorithm>
#include <cstdlib>

#include <argon2.h>

#include "format/kdf.hpp"

namespace kdbxmill {

namespace {

constexpr std::uint64_t max_u32 = 0xFFFFFFFF;

// One thread per lane is enough; lanes beyond what any file may ask for share them. The result
// does not depend on the thread count.
constexpr std::uint32_t max_threads = 64;

bool parameters_in_range(const Argon2KdfConfig& config, std::size_t salt_length)
{
    const std::uint64_t kib = config.memory / 1024;
    return config.memory < (std::uint64_t{1} << 42) &&
           config.iterations >= 1 && config.iterations <= max_u32 &&
           config.parallelism >= 1 && config.parallelism <= 0xFFFFFF &&
           config.memory >= 8192 &&
           kib >= std::uint64_t{8} * config.parallelism &&
           salt_length >= 8 && salt_length <= max_u32;
}

// The memory blocks hold derived key material: aligned for the block loops, wiped before freed.
int allocate_blocks(std::uint8_t** memory, std::size_t bytes)
{
    const std::size_t rounded = (bytes + 63) / 64 * 64;
    *memory = static_cast<std::uint8_t*>(std::aligned_alloc(64, rounded));
    return *memory == nullptr ? ARGON2_MEMORY_ALLOCATION_ERROR : ARGON2_OK;
}

void free_blocks(std::uint8_t* memory, std::size_t bytes)
{
    secure_wipe(memory, bytes);
    std::free(memory);
}

}  // namespace

Result<SecretKey32, CryptographyError> Argon2Kdf::transform_key(std::span<const std::uint8_t, 32> composite) const
{
    if (!parameters_in_range(config_, seed_.size()))
        return fail(CryptographyError::Argon2Params);

    SecretKey32 tag;
    SecretKey32 password(composite);  // the library wants a mutable pointer
    argon2_context context{};
    context.out = tag.span().data();
    context.outlen = 32;
    context.pwd = password.span().data();
    context.pwdlen = 32;
    context.salt = const_cast<std::uint8_t*>(seed_.data());
    context.saltlen = static_cast<std::uint32_t>(seed_.size());
    context.t_cost = static_cast<std::uint32_t>(config_.iterations);
    context.m_cost = static_cast<std::uint32_t>(config_.memory / 1024);
    context.lanes = config_.parallelism;
    context.threads = std::min(config_.parallelism, max_threads);
    context.version = config_.version;
    context.allocate_cbk = allocate_blocks;
    context.free_cbk = free_blocks;
    context.flags = ARGON2_DEFAULT_FLAGS;

    const auto type = config_.variant == Argon2KdfConfig::Variant::D ? Argon2_d : Argon2_id;
    int status = argon2_ctx(&context, type);
    if (status == ARGON2_THREAD_FAIL) {
        // Threads are only a speed-up: the same key comes out of one.
        context.threads = 1;
        status = argon2_ctx(&context, type);
    }
    // Past our checks the library only fails when the memory cannot be had (or for a version
    // it does not know): settings this machine cannot honour.
    if (status != ARGON2_OK)
        return fail(CryptographyError::Argon2Params);
    return tag;
}

}  // namespace kdbxmill
