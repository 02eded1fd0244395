#pragma once
// Argon2 (RFC 9106): types d, i and id, versions 0x10 and 0x13, any output length from 4 bytes.
// The lanes of each slice fill side by side on up to one thread per core; neither the thread
// count nor the block function chosen changes a single output byte.

#include <cstdint>
#include <span>

#include "format/crypto/argon2/block_function.hpp"
#include "format/crypto/cryptography_error.hpp"
#include "util/result.hpp"

namespace kdbxmill::argon2 {

// The numbers are the type's code in the initial hash and the address blocks.
enum class Type : std::uint32_t { D = 0, I = 1, ID = 2 };

struct Parameters {
    Type type = Type::ID;
    std::uint32_t version = 0x13;
    std::uint32_t memory_kib = 0;
    std::uint32_t iterations = 0;
    std::uint32_t lanes = 0;
};

// Borrowed for the call; each shorter than 2^32 bytes.
struct Inputs {
    std::span<const std::uint8_t> password;
    std::span<const std::uint8_t> salt;
    std::span<const std::uint8_t> secret;
    std::span<const std::uint8_t> associated_data;
};

// How the work is done, never what comes out.
struct Engine {
    BlockFunction block = nullptr;  // null: the fastest this processor runs
    unsigned threads = 0;           // 0: one per lane; never more than the lanes or the cores
};

// Writes the tag over all of `tag`. The caller has checked the parameters (version 0x10 or 0x13,
// iterations at least 1, lanes from 1 to 2^24 - 1, at least 8 KiB of memory per lane); breaking
// them is a programming error. Fails with Argon2Params only when the memory cannot be had. The
// memory matrix and every intermediate block are wiped before they are released.
Result<void, CryptographyError> hash(const Parameters& parameters, const Inputs& inputs, std::span<std::uint8_t> tag,
                                     const Engine& engine = {});

}  // namespace kdbxmill::argon2
