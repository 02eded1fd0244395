/*
 * Converts between the crypto library's big integers and the big-endian bytes of SSH mpints,
 * refusing negative input.
 */
#include "ssh/keys/mpint.hpp"

namespace tarnwick::ssh {

kdbxmill::Result<Botan::BigInt, std::string> mpint_to_biguint(ByteView mpint)
{
    if (!mpint.empty() && (mpint[0] & 0x80) != 0)
        return kdbxmill::fail(std::string(negative_component_text));
    const ByteView digits = strip_leading_zeros(mpint);
    return Botan::BigInt(digits.data(), digits.size());
}

kdbxmill::SecretBytes biguint_to_mpint(const Botan::BigInt& value)
{
    const std::size_t length = value.bytes();
    // A set top bit would read as a negative number: 0x80 becomes 00 80, while 0x7F stays 7F. Zero
    // has length 0 and gives empty contents.
    const bool pad = length > 0 && value.byte_at(length - 1) >= 0x80;
    kdbxmill::SecretBytes out = kdbxmill::SecretBytes::with_capacity(length + 1);
    out.resize(length + (pad ? 1 : 0));
    value.binary_encode(out.data() + (pad ? 1 : 0), length);
    return out;
}

Bytes biguint_magnitude(const Botan::BigInt& value)
{
    Bytes out(value.bytes());
    value.binary_encode(out.data(), out.size());
    return out;
}

}  // namespace tarnwick::ssh
