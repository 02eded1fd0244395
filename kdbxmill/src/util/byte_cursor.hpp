#pragma once
// Reading a byte span front to back. Nothing is read past the span's end: a read that does not
// fit fails with the error the reader was built with (its layer's end-of-file error), and a
// length field is always checked against what remains before anything is taken for it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "util/endian.hpp"
#include "util/panic.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

template <class E>
class ByteCursor {
public:
    ByteCursor(std::span<const std::uint8_t> data, E eof, std::size_t at = 0) : data_(data), eof_(std::move(eof)), at_(at) {}

    std::size_t position() const { return at_; }
    // A cursor placed past the end has nothing left.
    std::size_t remaining() const { return at_ < data_.size() ? data_.size() - at_ : 0; }
    bool at_end() const { return at_ >= data_.size(); }

    Result<std::span<const std::uint8_t>, E> take(std::size_t n)
    {
        if (n > remaining())
            return fail(eof_);
        const auto part = data_.subspan(at_, n);
        at_ += n;
        return part;
    }

    template <class T>
    Result<T, E> read()
    {
        const auto bytes = TRY(take(sizeof(T)));
        return load_le<T>(bytes);
    }

private:
    std::span<const std::uint8_t> data_;
    E eof_;
    std::size_t at_;
};

// A header record: type byte, length (u32 in KDBX 4, u16 in KDBX 3.1), that many data bytes.
struct TlvRecord {
    std::uint8_t type;
    std::span<const std::uint8_t> data;
};

template <class Length = std::uint32_t, class E>
Result<TlvRecord, E> read_tlv_record(ByteCursor<E>& cursor)
{
    const auto type = TRY(cursor.template read<std::uint8_t>());
    const auto length = TRY(cursor.template read<Length>());
    const auto data = TRY(cursor.take(length));
    return TlvRecord{type, data};
}

// A little-endian integer as a byte array, for hashing and MACs over slices.
template <class T>
std::array<std::uint8_t, sizeof(T)> le_bytes(T value)
{
    std::array<std::uint8_t, sizeof(T)> bytes{};
    store_le<T>(bytes, value);
    return bytes;
}

inline void append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void append_bytes(SecretBytes& out, std::span<const std::uint8_t> bytes)
{
    out.extend(bytes);
}

// The writer's callers keep records within what the u32 length can describe.
template <class Buffer>
void append_tlv_record(Buffer& out, std::uint8_t type, std::span<const std::uint8_t> data)
{
    if (data.size() > 0xFFFFFFFF)
        panic("header record too large for its length field");
    std::uint8_t head[5];
    head[0] = type;
    store_le<std::uint32_t>(std::span(head).subspan(1), static_cast<std::uint32_t>(data.size()));
    append_bytes(out, head);
    append_bytes(out, data);
}

}  // namespace kdbxmill
