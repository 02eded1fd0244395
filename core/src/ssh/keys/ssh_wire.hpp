#pragma once
// The SSH wire encoding (RFC 4251 section 5): big-endian 32-bit integers, strings as a length and
// that many bytes, mpints as strings holding a two's-complement big-endian number. The reader
// never reads past its span; the writers append to a byte vector or a secret buffer.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ssh/keys/key_error.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::ssh {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes in a buffer of their own.
inline Bytes copy_bytes(ByteView bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

class SshReader {
public:
    explicit SshReader(ByteView data) : data_(data) {}

    kdbxmill::Result<ByteView, KeyError> take(std::size_t n);
    kdbxmill::Result<std::uint8_t, KeyError> u8();
    kdbxmill::Result<std::uint32_t, KeyError> u32();
    // A string field's bytes.
    kdbxmill::Result<ByteView, KeyError> string();
    // A string field that must be UTF-8 text.
    kdbxmill::Result<std::string_view, KeyError> text();
    // An mpint's magnitude: a negative number is a format error; leading zero bytes are dropped.
    kdbxmill::Result<ByteView, KeyError> positive_mpint();

    std::size_t remaining() const { return data_.size() - at_; }
    ByteView rest() const { return data_.subspan(at_); }
    // Nothing may follow the last field.
    kdbxmill::Result<void, KeyError> finish() const;

private:
    ByteView data_;
    std::size_t at_ = 0;
};

// Leading zero bytes dropped.
ByteView strip_leading_zeros(ByteView magnitude);

inline void put_bytes(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void put_bytes(kdbxmill::SecretBytes& out, ByteView bytes) { out.extend(bytes); }

template <class Out>
void put_u8(Out& out, std::uint8_t value)
{
    put_bytes(out, ByteView(&value, 1));
}

template <class Out>
void put_u32(Out& out, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    put_bytes(out, bytes);
}

template <class Out>
void put_string(Out& out, ByteView bytes)
{
    put_u32(out, static_cast<std::uint32_t>(bytes.size()));
    put_bytes(out, bytes);
}

template <class Out>
void put_text(Out& out, std::string_view text)
{
    put_string(out, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A non-negative number given by its big-endian magnitude, written in the minimal form: leading
// zeros dropped, one zero byte in front when the top bit is set.
template <class Out>
void put_mpint(Out& out, ByteView magnitude)
{
    const ByteView digits = strip_leading_zeros(magnitude);
    const bool pad = !digits.empty() && (digits[0] & 0x80) != 0;
    put_u32(out, static_cast<std::uint32_t>(digits.size() + (pad ? 1 : 0)));
    if (pad)
        put_u8(out, 0);
    put_bytes(out, digits);
}

inline ByteView text_bytes(std::string_view text)
{
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace tarnwick::ssh
