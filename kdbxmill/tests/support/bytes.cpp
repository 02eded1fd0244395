/*
 * Converts between byte vectors and hex or plain text for the tests.
 */
#include "support/bytes.hpp"

#include <gtest/gtest.h>

#include "util/base64.hpp"

namespace kdbxmill::testing {

std::vector<std::uint8_t> hex(std::string_view digits)
{
    std::string compact;
    for (const char c : digits)
        if (c != ' ' && c != '\n' && c != '\t')
            compact.push_back(c);
    std::vector<std::uint8_t> out(compact.size() / 2);
    // An odd digit count is rejected before decoding, since "abc" would have room for one byte
    // only. The expectation does not stop the test, so `out` is returned even then.
    EXPECT_TRUE(compact.size() % 2 == 0 && hex_decode_into(compact, out)) << "bad hex literal " << digits;
    return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes)
{
    return hex_encode(bytes);
}

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return {text.begin(), text.end()};
}

void append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace kdbxmill::testing
