#pragma once
// Keys for the passkey tests: the committed OpenSSL-made key files, a key of each kind made by
// the program itself, and a random source that fails on request.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "passkey/passkey_key.hpp"
#include "support/temp_dir.hpp"
#include "util/random.hpp"

namespace tarnwick::passkey::testing {

inline std::string key_file(std::string_view name)
{
    return tarnwick::testing::read_text(std::filesystem::path(CORE_TEST_DATA) / "passkey" / name);
}

inline std::span<const std::uint8_t> bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Fills from the system for the first `working` draws, then fails with "the source ran dry".
class FailingRandom final : public kdbxmill::RandomSource {
public:
    explicit FailingRandom(std::size_t working) : working_(working) {}
    kdbxmill::Result<void, std::string> fill(std::span<std::uint8_t> out) override
    {
        if (working_ == 0)
            return kdbxmill::fail(std::string("the source ran dry"));
        --working_;
        return kdbxmill::os_random_fill(out);
    }

private:
    std::size_t working_;
};

}  // namespace tarnwick::passkey::testing
