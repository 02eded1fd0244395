#pragma once
// The file digests recorded for databases: SHA-256 as 64 lowercase hexadecimal digits.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Botan {
class HashFunction;
}

namespace tarnwick::store {

std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The same over bytes that come in pieces (a file read back).
class Sha256Hex {
public:
    Sha256Hex();
    ~Sha256Hex();
    Sha256Hex(const Sha256Hex&) = delete;
    Sha256Hex& operator=(const Sha256Hex&) = delete;

    void update(std::span<const std::uint8_t> piece);
    std::string finish();

private:
    std::unique_ptr<Botan::HashFunction> hash_;
};

}  // namespace tarnwick::store
