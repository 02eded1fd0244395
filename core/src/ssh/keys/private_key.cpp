#include "ssh/keys/private_key.hpp"

#include <algorithm>

namespace tarnwick::ssh {

bool public_blob_equals(const SshPrivateKey& key, ByteView blob)
{
    const Bytes own = public_blob(key.public_key);
    return std::ranges::equal(own, blob);
}

}  // namespace tarnwick::ssh
