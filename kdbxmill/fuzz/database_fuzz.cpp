// Any bytes as the decrypted payload of a KDBX 4 file (inner header, then the XML document),
// sealed into a valid file under a fixed password with one AES-KDF round, and opened with
// Database::parse: through the streaming gzip reader, the inner header pulled from it and the XML
// pulled after it. The first byte chooses the compression: bit 0 set, gzip (the rest is compressed
// here), bit 1 set as well, the rest is taken as the compressed payload itself. Whatever opens is
// saved and must open again with the same items.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/compression/compression.hpp"
#include "format/crypto/cipher.hpp"
#include "format/crypto/digest.hpp"
#include "format/crypto/kdf.hpp"
#include "format/database_file.hpp"
#include "format/kdbx4/hmac_block_stream.hpp"
#include "format/kdbx4/key_schedule.hpp"
#include "format/kdbx4/outer_header.hpp"
#include "util/panic.hpp"

namespace {

using namespace kdbxmill;

DatabaseKey fuzz_key()
{
    DatabaseKey key;
    key.password = SecretText("fuzz");
    return key;
}

// Seeds the same for every input, so a save is as reproducible as an open.
class CountingRandom final : public RandomSource {
public:
    Result<void, std::string> fill(std::span<std::uint8_t> out) override
    {
        for (std::uint8_t& byte : out)
            byte = next_++;
        return {};
    }

private:
    std::uint8_t next_ = 1;
};

struct Seal {
    std::vector<std::uint8_t> head;  // signature, outer header, its hash and HMAC
    Kdbx4Keys keys;
    std::vector<std::uint8_t> iv;
};

Seal make_seal(CompressionConfig compression)
{
    const std::vector<std::uint8_t> master_seed(32, 0x11);
    const std::vector<std::uint8_t> kdf_seed(32, 0x22);
    Seal seal{{}, {}, std::vector<std::uint8_t>(16, 0x33)};
    write_file_signature(seal.head);
    kdbx4_write_outer_header(OuterCipherConfig::AES256, compression, seal.iv, master_seed, AesKdfConfig{1}, kdf_seed,
                             std::nullopt, seal.head);
    const std::size_t header_length = seal.head.size();
    const SecretKey32 hash = sha256_slices({std::span(seal.head)});
    seal.head.insert(seal.head.end(), hash.span().begin(), hash.span().end());
    const SecretKey32 composite = fuzz_key().composite_key().value();
    const SecretKey32 transformed = kdf_from_config(AesKdfConfig{1}, kdf_seed)->transform_key(composite.span()).value();
    seal.keys = kdbx4_derive_keys(master_seed, transformed.span());
    const auto hmac = kdbx4_header_hmac(std::span(seal.head).first(header_length), seal.keys.hmac_base_key.span());
    seal.head.insert(seal.head.end(), hmac.begin(), hmac.end());
    return seal;
}

std::vector<std::uint8_t> sealed(const Seal& seal, std::span<const std::uint8_t> compressed)
{
    auto cipher = outer_cipher_from_config(OuterCipherConfig::AES256, seal.keys.cipher_key.span(), seal.iv).value();
    const SecretBytes ciphertext = cipher->encrypt(compressed).value();
    std::vector<std::uint8_t> file = seal.head;
    const auto blocks = kdbx4_write_hmac_block_stream(ciphertext.span(), seal.keys.hmac_base_key.span());
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const Seal plain = make_seal(CompressionConfig::None);
    static const Seal gzip = make_seal(CompressionConfig::GZip);
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> payload(data + 1, size - 1);
    std::vector<std::uint8_t> file;
    if ((mode & 3) == 3)
        file = sealed(gzip, payload);
    else if (mode & 1)
        file = sealed(gzip, GZipCompression().compress(payload).value().span());
    else
        file = sealed(plain, payload);

    const auto db = Database::parse(file, fuzz_key(), kdbxmill::system_clock());
    if (!db) {
        (void)db.error().message();
        return 0;
    }
    std::vector<std::uint8_t> saved;
    CountingRandom random;
    const auto save = db->save(saved, fuzz_key(), random);
    if (!save) {
        // Only what the reader would refuse to open again, or what a file cannot hold.
        const auto kind = save.error().kind;
        if (kind != DatabaseSaveError::Kind::TooDeep && kind != DatabaseSaveError::Kind::PayloadTooLarge)
            panic("a database that opened could not be saved");
        return 0;
    }
    const auto again = Database::parse(saved, fuzz_key(), kdbxmill::system_clock());
    if (!again)
        panic("a saved database does not open again");
    if (again->groups.size() != db->groups.size() || again->entries.size() != db->entries.size() ||
        again->attachments.size() != db->attachments.size())
        panic("a saved database opens again with other items");
    return 0;
}
