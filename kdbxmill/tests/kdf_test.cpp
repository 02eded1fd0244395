/*
 * Derives keys with the AES and Argon2 key derivation functions and compares them, as hex, with
 * fixed answers; it also checks which seeds and parameters are refused. Most tests go through
 * transformed(), which builds a function from a config and a seed, runs it on the shared composite
 * key and hands back either the hex or the error. One test instead runs the portable and the
 * hardware AES rounds side by side on equal buffers. The known answers depend on counting() and
 * composite, so changing either invalidates them.
 */
#include <gtest/gtest.h>

#include <array>

#include "format/crypto/aes_rounds.hpp"
#include "format/crypto/kdf.hpp"
#include "support/bytes.hpp"

namespace kdbxmill {
namespace {

using testing::to_hex;
using Variant = Argon2KdfConfig::Variant;

// The sum is narrowed to one byte, so values past 255 would wrap to 0. counting(100) gives the
// bytes 100 to 131.
std::array<std::uint8_t, 32> counting(std::uint8_t from)
{
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(from + i);
    return bytes;
}

// The input key of the derivations, bytes 0 to 31. Its first 16 bytes also serve as the salt in
// two of the Argon2 tests.
const auto composite = counting(0);

// A failed derivation leaves through TRY as the error, so one helper serves both the known answers
// and the refusals.
Result<std::string, CryptographyError> transformed(const KdfConfig& config, std::span<const std::uint8_t> seed)
{
    const auto key = TRY(kdf_from_config(config, seed)->transform_key(composite));
    return to_hex(key.span());
}

TEST(AesKdf, KnownAnswers)
{
    const auto seed = counting(100);
    struct Case {
        std::uint64_t rounds;
        const char* key;
    };
    const Case cases[] = {
        {0, "630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd"},  // SHA-256 of the key itself
        {1, "1cc3b4980297205189b3229e288a2ec9fcb6b5df1f6cda8c0dd21aaf77e46cd4"},
        {1000, "574a35247b170712b18df2ec577ceb64d3e20bb09f52353b38d69ce71936eca2"},
        {60000, "227228b3c9287fc5e3097b3e116c16652f0a22196633a1ddfe77e5809e582a42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transformed(AesKdfConfig{c.rounds}, seed).value(), c.key) << c.rounds;
}

TEST(AesKdf, SeedMustBe32Bytes)
{
    // 31 and 33 lie directly on either side of the accepted length, which catches a check that
    // only tests for too short or too long.
    for (const std::size_t length : {0, 16, 31, 33}) {
        const std::vector<std::uint8_t> seed(length);
        // A huge round count shows the rounds never run.
        auto key = transformed(AesKdfConfig{~std::uint64_t{0}}, seed);
        ASSERT_FALSE(key.has_value()) << length;
        EXPECT_EQ(message(key.error()), "Invalid Length");
    }
}

TEST(AesKdf, HardwareAndPortablePathsAgree)
{
    const auto key = counting(100);
    for (const std::uint64_t rounds : {0, 1, 2, 77, 5000}) {
        // Both buffers are transformed in place, so each path needs a fresh copy of the same start
        // value for each round count.
        auto portable = counting(0);
        aes256_rounds_portable(key, rounds, portable);
        auto hardware = counting(0);
        if (!aes256_rounds_hardware(key, rounds, hardware))
            GTEST_SKIP() << "no AES instructions on this processor";
        EXPECT_EQ(to_hex(hardware), to_hex(portable)) << rounds;
    }
}

// The braces fill the config by position: variant, memory in bytes, iterations, parallelism,
// version. Memory is 1 MiB, which is 1024 blocks of 1 KiB, with 3 iterations.
Argon2KdfConfig argon2(Variant variant, std::uint32_t version, std::uint32_t parallelism)
{
    return {variant, 1024 * 1024, 3, parallelism, version};
}

TEST(Argon2Kdf, KnownAnswers)
{
    const std::vector<std::uint8_t> salt(composite.begin(), composite.begin() + 16);
    struct Case {
        Variant variant;
        std::uint32_t version;
        std::uint32_t parallelism;
        const char* key;
    };
    // The rows cover each combination of two variants, two versions and one or four lanes. The
    // lane count enters the result, so it can't be changed for speed without changing the key.
    const Case cases[] = {
        {Variant::D, 0x10, 1, "eb3847f7473a7b789d3862c51c6c06bda9641c7494b44f733e046fa5f71ca4b4"},
        {Variant::D, 0x10, 4, "92d3c7278f0f569251be3df9f47271aadb08b0ba650f31e0ac0a9f4a5620079e"},
        {Variant::D, 0x13, 1, "dcf69e04e55635363dbd679feb248c0d0adcfa2453507e2a9a4a7cce8c653176"},
        {Variant::D, 0x13, 4, "a29a6654baec0f8069b5abef22ccb6324174094d5203022e7ab4b7d6dd4a510b"},
        {Variant::ID, 0x10, 1, "813a6a5545ad86a7b0a431c8496d98aee5bfd6be378588b35e1d1b7a15d90556"},
        {Variant::ID, 0x10, 4, "c631c5b6775e8e368117e4d0543848adb45ce9e00f652120fc5d3cd4fa0640af"},
        {Variant::ID, 0x13, 1, "20895b04dfae1b14c51002318ddf610b4c803443ae844b62f6ca769cf376f4bd"},
        {Variant::ID, 0x13, 4, "5ed54edda1ed94815339d38d32b478eb82c97e0357cd75c7b8e709153aed8845"},
    };
    for (const auto& c : cases) {
        // The version is printed in decimal on failure: 0x10 shows as 16 and 0x13 as 19.
        EXPECT_EQ(transformed(argon2(c.variant, c.version, c.parallelism), salt).value(), c.key)
            << static_cast<int>(c.variant) << " " << c.version << " " << c.parallelism;
    }
}

TEST(Argon2Kdf, MemoryCountsWholeKibibytes)
{
    const std::vector<std::uint8_t> salt(composite.begin(), composite.begin() + 16);
    auto config = argon2(Variant::D, 0x13, 1);
    const auto whole = transformed(config, salt).value();
    // 1048576 + 1023 bytes is still 1024 whole KiB, so the key must stay the same. Rounding up
    // would use 1025 blocks.
    config.memory += 1023;
    EXPECT_EQ(transformed(config, salt).value(), whole);
}

TEST(Argon2Kdf, ParameterChecks)
{
    const std::vector<std::uint8_t> salt(8);
    const std::vector<std::uint8_t> short_salt(7);
    // Must be accepted, or the refusals below would prove nothing: each of them differs from this
    // config and the 8-byte salt in the rule it tests.
    const Argon2KdfConfig smallest{Variant::D, 8192, 1, 1, 0x13};
    EXPECT_TRUE(transformed(smallest, salt).has_value());

    auto with = [&](auto change) {
        auto config = smallest;
        change(config);
        return config;
    };
    // Some rows adjust a second value to keep the other rules satisfied. At 8 KiB per lane, 2^24
    // lanes need 2^37 bytes, so that row raises memory to 2^41, still under the refused 2^42. Two
    // lanes need 16384 bytes, so the unchanged 8192 is too little.
    struct Case {
        const char* what;
        Argon2KdfConfig config;
        bool short_salt = false;
    };
    // Each case breaks exactly one rule; a case that broke an earlier rule too would pass an
    // implementation checking in any order.
    const Case cases[] = {
        {"memory 2^42", with([](auto& c) { c.memory = std::uint64_t{1} << 42; c.parallelism = 1; })},
        {"iterations 0", with([](auto& c) { c.iterations = 0; })},
        {"iterations 2^32", with([](auto& c) { c.iterations = std::uint64_t{1} << 32; })},
        {"parallelism 0", with([](auto& c) { c.parallelism = 0; })},
        {"parallelism 2^24", with([](auto& c) { c.parallelism = 1 << 24; c.memory = std::uint64_t{1} << 41; })},
        {"memory 8191", with([](auto& c) { c.memory = 8191; })},
        {"8 KiB for two lanes", with([](auto& c) { c.parallelism = 2; })},
        {"7-byte salt", smallest, true},
    };
    for (const auto& c : cases) {
        auto key = transformed(c.config, c.short_salt ? short_salt : salt);
        ASSERT_FALSE(key.has_value()) << c.what;
        EXPECT_EQ(message(key.error()), "the Argon2 parameters are out of range") << c.what;
    }
}

TEST(Kdf, FromConfigCopiesTheSeed)
{
    const auto original = counting(100);
    std::vector<std::uint8_t> seed(original.begin(), original.end());
    auto kdf = kdf_from_config(AesKdfConfig{1}, seed);
    // The size stays 32, so the vector keeps its storage and overwrites it. A function that only
    // held a view of the seed would now read zeros and derive another key than the one-round
    // answer in the AES table.
    seed.assign(32, 0);
    EXPECT_EQ(to_hex(kdf->transform_key(composite).value().span()),
              "1cc3b4980297205189b3229e288a2ec9fcb6b5df1f6cda8c0dd21aaf77e46cd4");
}

}  // namespace
}  // namespace kdbxmill
