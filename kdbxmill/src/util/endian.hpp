#pragma once
// Little-endian integers, as every KDBX and KDB structure stores them.

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace kdbxmill {

// Reads a T at the start of the span; the caller has checked that enough bytes remain.
template <class T>
    requires std::is_integral_v<T>
T load_le(std::span<const std::uint8_t> bytes)
{
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
    return static_cast<T>(value);
}

template <class T>
    requires std::is_integral_v<T>
void store_le(std::span<std::uint8_t> out, T value)
{
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <class T>
    requires std::is_integral_v<T>
void append_le(std::vector<std::uint8_t>& out, T value)
{
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    store_le<T>(std::span(out).subspan(at), value);
}

}  // namespace kdbxmill
