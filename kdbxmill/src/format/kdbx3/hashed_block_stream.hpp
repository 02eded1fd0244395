#pragma once
// The SHA-256 hashed block stream inside a KDBX 3.1 file's decrypted payload.

#include <cstdint>
#include <span>

#include "format/database_errors.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

// The joined data of the blocks that follow the 32 stream start bytes at the front of the
// payload. Each block: index (u32, not checked), SHA-256 of its data, u32 length, data; a block
// of length 0 ends the stream and its hash is not checked. A short payload is an end-of-file
// error, a block whose data does not match its hash a block-hash error naming its position.
Result<SecretBytes, DatabaseOpenError> kdbx3_read_hashed_block_stream(std::span<const std::uint8_t> payload);
// The same in the payload's own buffer, which then holds the joined data (its tail wiped).
Result<void, DatabaseOpenError> kdbx3_join_hashed_blocks(SecretBytes& payload);

}  // namespace kdbxmill
