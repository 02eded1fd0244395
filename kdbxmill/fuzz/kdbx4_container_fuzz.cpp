// Feeds untrusted bytes to the KDBX 4 container readers: the outer header, the variant
// dictionary, the HMAC block stream (under a fixed key, so the corpus can hold valid streams),
// the inner header, the key-file reader, gzip inflation and CBC unpadding. The first byte picks the reader. Whatever parses is
// written again and must read back the same, so writer and reader stay in step.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "format/crypto/cipher.hpp"
#include "format/compression/compression.hpp"
#include "format/kdbx4/hmac_block_stream.hpp"
#include "format/kdbx4/inner_header.hpp"
#include "format/kdbx4/outer_header.hpp"
#include "format/kdbx4/variant_dictionary_codec.hpp"
#include "format/keys/key_file.hpp"

namespace {

using namespace kdbxmill;

// Aborts rather than asserts, so the checks also hold in builds with NDEBUG, and the fuzzer
// records the input as a crash.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::span<const std::uint8_t, 64> fuzz_block_key()
{
    // Static because the returned span only refers to the bytes. They are the same in every
    // process, so a stored input with valid block HMACs stays valid.
    static const std::array<std::uint8_t, 64> key = [] {
        std::array<std::uint8_t, 64> k{};
        for (std::size_t i = 0; i < k.size(); ++i)
            k[i] = static_cast<std::uint8_t>(i);
        return k;
    }();
    return key;
}

void outer_header(std::span<const std::uint8_t> data)
{
    const auto header = kdbx4_parse_outer_header(data);
    if (!header)
        return;
    // The length counts from the first byte of the signature. Bytes may follow the header, so it
    // can be less than the input.
    check(header->header_length <= data.size());
    std::vector<std::uint8_t> written;
    // The parser expects the signature in front, and the header writer appends after it.
    write_file_signature(written);
    kdbx4_write_outer_header(header->outer_cipher, header->compression, header->outer_iv, header->master_seed,
                             header->kdf, header->kdf_seed, header->public_custom_data, written);
    const auto again = kdbx4_parse_outer_header(written);
    check(again.has_value());
    // Fields are compared, not bytes with the input. Nothing follows the header in the written
    // copy, so its length must be the whole of it.
    check(again->outer_cipher == header->outer_cipher && again->compression == header->compression &&
          again->outer_iv == header->outer_iv && again->master_seed == header->master_seed &&
          again->kdf == header->kdf && again->kdf_seed == header->kdf_seed &&
          again->public_custom_data == header->public_custom_data && again->header_length == written.size());
}

void variant_dictionary(std::span<const std::uint8_t> data)
{
    const auto dictionary = variant_dictionary_parse(data);
    if (!dictionary)
        return;
    std::vector<std::uint8_t> written;
    variant_dictionary_write(*dictionary, written);
    const auto again = variant_dictionary_parse(written);
    check(again.has_value() && *again == *dictionary);
}

// Only the payloads are compared: the input may cut its payload into other blocks than the writer
// does.
void block_stream(std::span<const std::uint8_t> data)
{
    const auto payload = kdbx4_read_hmac_block_stream(data, fuzz_block_key());
    if (!payload)
        return;
    // Framing only adds bytes, so a payload longer than its stream would be wrong.
    check(payload->size() <= data.size());
    const auto written = kdbx4_write_hmac_block_stream(*payload, fuzz_block_key());
    const auto again = kdbx4_read_hmac_block_stream(written, fuzz_block_key());
    check(again.has_value() && *again == *payload);
}

void inner_header(std::span<const std::uint8_t> data)
{
    const auto header = kdbx4_parse_inner_header(data);
    if (!header)
        return;
    check(header->length <= data.size());
    std::vector<InnerHeaderBody> bodies;
    for (const auto& binary : header->binaries)
        bodies.push_back({binary.is_protected, binary.bytes()});
    SecretBytes written;
    kdbx4_write_inner_header(header->inner_cipher, header->stream_key.span(), bodies, written);
    const auto again = kdbx4_parse_inner_header(written.span());
    // The equal count checked here is what lets the loop below index both lists with one i.
    check(again.has_value() && again->inner_cipher == header->inner_cipher && again->stream_key == header->stream_key &&
          again->binaries.size() == header->binaries.size() && again->length == written.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const auto a = again->binaries[i].bytes();
        // With both ends given, std::equal also fails on different lengths.
        check(again->binaries[i].is_protected == bodies[i].is_protected &&
              std::equal(a.begin(), a.end(), bodies[i].bytes.begin(), bodies[i].bytes.end()));
    }
}

// Nothing is written back: the reader just has to return, whatever the bytes are.
void key_file(std::span<const std::uint8_t> data)
{
    (void)key_file_element(data);
}

void gzip(std::span<const std::uint8_t> data)
{
    GZipCompression compression;
    const auto inflated = compression.decompress(data);
    if (!inflated)
        return;
    // One content has many valid gzip forms, so the inflated bytes are compared, never the
    // compressed ones.
    const auto again = compression.decompress(compression.compress(inflated->span()).value().span());
    check(again.has_value() && *again == *inflated);
}

// Stricter than the other readers: with key and IV fixed, CBC has one ciphertext for each
// plaintext, so encrypting again must give back the input itself. One cipher object does both, so
// decrypting must not carry its chaining state over into the encryption.
void cbc(std::span<const std::uint8_t> data)
{
    const std::array<std::uint8_t, 32> key{};
    const std::array<std::uint8_t, 16> iv{};
    for (const auto config : {OuterCipherConfig::AES256, OuterCipherConfig::Twofish}) {
        auto cipher = outer_cipher_from_config(config, key, iv).value();
        const auto plain = cipher->decrypt(data);
        if (!plain)
            continue;
        // Padding is 1 to 16 bytes: 32 bytes of input leave 16 to 31. Empty input has to be
        // refused by decrypt, as no plaintext is shorter than nothing.
        check(plain->size() < data.size() && data.size() - plain->size() <= 16);
        const auto sealed = cipher->encrypt(plain->span()).value();
        check(std::equal(data.begin(), data.end(), sealed.span().begin(), sealed.span().end()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    // Without a first byte there is nothing to pick a reader by. A single byte is enough and hands
    // the reader an empty span.
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> data(bytes + 1, size - 1);
    // A first byte of 9 picks the block stream, as 9 % 7 = 2. Changing the number of readers sends
    // stored inputs to other readers.
    switch (bytes[0] % 7) {
    case 0:
        outer_header(data);
        break;
    case 1:
        variant_dictionary(data);
        break;
    case 2:
        block_stream(data);
        break;
    case 3:
        inner_header(data);
        break;
    case 4:
        key_file(data);
        break;
    case 5:
        gzip(data);
        break;
    case 6:
        cbc(data);
        break;
    }
    return 0;
}
