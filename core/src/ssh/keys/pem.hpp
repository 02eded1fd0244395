#pragma once
// PEM text (RFC 7468): a base64 body between "-----BEGIN <label>-----" and "-----END <label>-----".
// The body's bytes are secret: they are decoded into, and encoded from, wiping buffers.

#include <cstddef>
#include <string_view>

#include "ssh/keys/key_error.hpp"
#include "ssh/keys/ssh_wire.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::ssh {

// The first block with this label; white space inside the body is skipped, the base64 is strict.
// Text before the begin line and after the end line is ignored.
kdbxmill::Result<kdbxmill::SecretBytes, KeyError> pem_decode(std::string_view text, std::string_view label);

// The block with the body in lines of `width` characters, line feeds, a line feed at the end.
kdbxmill::SecretText pem_encode(ByteView body, std::string_view label, std::size_t width);

}  // namespace tarnwick::ssh
