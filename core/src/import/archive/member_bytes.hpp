#pragma once
// One member's bytes from its raw stream: stored bytes copied, deflated ones inflated by zlib in
// memory that is wiped before it is freed (zlib's window holds the plaintext), at most one byte
// past the limit so that a member that inflates further is caught without holding more.

#include <zip.h>

#include <cstdint>

#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::imports {

enum class MemberRead { Whole, PastLimit };

// Appends to `out` (reserved by the caller) what the raw stream of a member of this method holds,
// stopping once more than `limit` bytes arrived (PastLimit). A fault is answered in libzip's
// wording. Only ZIP_CM_STORE and ZIP_CM_DEFLATE are read.
kdbxmill::Result<MemberRead, std::string> read_member_bytes(zip_file_t* raw, std::int32_t method, std::uint64_t limit,
                                                            kdbxmill::SecretBytes& out);

}  // namespace tarnwick::imports
