#include "passkey/der.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::passkey::der {

std::optional<Element> Reader::next()
{
    const auto fail = [this] {
        rest_ = {};
        return std::nullopt;
    };
    if (rest_.size() < 2 || (rest_[0] & 0x1F) == 0x1F)
        return fail();
    const std::uint8_t element_tag = rest_[0];
    std::size_t length = rest_[1];
    std::size_t header = 2;
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        // Indefinite lengths, lengths beyond any key's size and leading zero octets are not DER.
        if (count == 0 || count > 4 || rest_.size() < 2 + count || rest_[2] == 0)
            return fail();
        length = 0;
        for (std::size_t k = 0; k < count; ++k)
            length = length << 8 | rest_[2 + k];
        if (length < 0x80)
            return fail();
        header += count;
    }
    if (rest_.size() - header < length)
        return fail();
    const Element element{element_tag, rest_.subspan(header, length)};
    rest_ = rest_.subspan(header + length);
    return element;
}

std::optional<std::span<const std::uint8_t>> Reader::next(std::uint8_t expected_tag)
{
    const auto element = next();
    if (!element || element->tag != expected_tag) {
        rest_ = {};
        return std::nullopt;
    }
    return element->content;
}

std::optional<std::span<const std::uint8_t>> single(std::span<const std::uint8_t> bytes, std::uint8_t expected_tag)
{
    Reader reader(bytes);
    const auto content = reader.next(expected_tag);
    if (!content || !reader.at_end())
        return std::nullopt;
    return content;
}

std::optional<std::span<const std::uint8_t>> unsigned_integer(std::span<const std::uint8_t> content)
{
    if (content.empty() || (content[0] & 0x80))
        return std::nullopt;
    if (content.size() > 1 && content[0] == 0 && !(content[1] & 0x80))
        return std::nullopt;
    if (content.size() > 1 && content[0] == 0)
        return content.subspan(1);
    return content;
}

std::optional<std::uint64_t> small_integer(std::span<const std::uint8_t> content)
{
    const auto magnitude = unsigned_integer(content);
    if (!magnitude || magnitude->size() > 7)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const std::uint8_t byte : *magnitude)
        value = value << 8 | byte;
    return value;
}

bool equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    return std::ranges::equal(a, b);
}

void append(kdbxmill::SecretBytes& out, std::uint8_t element_tag, std::span<const std::uint8_t> content)
{
    std::array<std::uint8_t, 6> header{element_tag};
    std::size_t header_size = 2;
    if (content.size() < 0x80) {
        header[1] = static_cast<std::uint8_t>(content.size());
    } else {
        std::size_t count = 0;
        for (std::size_t rest = content.size(); rest > 0; rest >>= 8)
            ++count;
        header[1] = static_cast<std::uint8_t>(0x80 | count);
        for (std::size_t k = 0; k < count; ++k)
            header[2 + k] = static_cast<std::uint8_t>(content.size() >> (8 * (count - 1 - k)));
        header_size += count;
    }
    out.reserve(out.size() + header_size + content.size());
    out.extend(std::span(header).first(header_size));
    out.extend(content);
}

void append_unsigned(kdbxmill::SecretBytes& out, std::span<const std::uint8_t> magnitude)
{
    while (!magnitude.empty() && magnitude[0] == 0)
        magnitude = magnitude.subspan(1);
    kdbxmill::SecretBytes content = kdbxmill::SecretBytes::with_capacity(magnitude.size() + 1);
    if (magnitude.empty() || (magnitude[0] & 0x80))
        content.push_back(0);
    content.extend(magnitude);
    append(out, tag::integer, content.span());
}

void append_small(kdbxmill::SecretBytes& out, std::uint64_t value)
{
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t k = 0; k < 8; ++k)
        bytes[k] = static_cast<std::uint8_t>(value >> (8 * (7 - k)));
    append_unsigned(out, bytes);
}

void append_bits(kdbxmill::SecretBytes& out, std::span<const std::uint8_t> bytes)
{
    kdbxmill::SecretBytes content = kdbxmill::SecretBytes::with_capacity(bytes.size() + 1);
    content.push_back(0);
    content.extend(bytes);
    append(out, tag::bit_string, content.span());
}

kdbxmill::SecretBytes wrap(std::uint8_t element_tag, const kdbxmill::SecretBytes& content)
{
    kdbxmill::SecretBytes out;
    append(out, element_tag, content.span());
    return out;
}

}  // namespace tarnwick::passkey::der
