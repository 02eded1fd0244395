#include <gtest/gtest.h>

#include <fmt/format.h>

#include "vault/otp/percent_encode.hpp"

namespace tarnwick::vault {
namespace {

TEST(PercentEncodeTest, OnlyTheUnreservedCharactersStay)
{
    const std::string kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    for (int byte = 0; byte < 256; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        const bool stays = kept.find(static_cast<char>(byte)) != std::string::npos;
        EXPECT_EQ(percent_encode(text), stays ? text : fmt::format("%{:02X}", byte)) << byte;
    }
    EXPECT_EQ(percent_encode("My Bank/Ü"), "My%20Bank%2F%C3%9C");
    EXPECT_EQ(percent_encode(""), "");
}

}  // namespace
}  // namespace tarnwick::vault
