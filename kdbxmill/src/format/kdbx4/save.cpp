// Database::save: the only writer, always KDBX 4.1, with every seed, IV and stream key drawn
// afresh. It refuses to write what its own reader would refuse to open: a save that "succeeds"
// into an unopenable file locks the user out.

#include <array>
#include <optional>
#include <system_error>
#include <thread>

#include "format/crypto/cipher.hpp"
#include "format/compression/compression.hpp"
#include "format/database_file.hpp"
#include "format/crypto/digest.hpp"
#include "format/kdbx4/hmac_block_stream.hpp"
#include "format/kdbx4/inner_header.hpp"
#include "format/kdbx4/kdf_parameters.hpp"
#include "format/kdbx4/key_schedule.hpp"
#include "format/kdbx4/outer_header.hpp"
#include "format/crypto/kdf.hpp"
#include "format/xml_db/write_document.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

struct Draws {
    std::array<std::uint8_t, 32> master_seed{};
    std::vector<std::uint8_t> outer_iv;
    SecretBytes stream_key;
    std::array<std::uint8_t, 32> kdf_seed{};
};

// Each value by a request of its own, in the file's order of need.
Result<Draws, DatabaseSaveError> draw(const DatabaseConfig& config, RandomSource& random)
{
    Draws d;
    d.outer_iv.resize(config.outer_cipher == OuterCipherConfig::ChaCha20 ? 12 : 16);
    d.stream_key.resize(config.inner_cipher == InnerCipherConfig::Plain ? 1 : 32);
    TRY_WITH(random.fill(d.master_seed), DatabaseSaveError::random);
    TRY_WITH(random.fill(d.outer_iv), DatabaseSaveError::random);
    TRY_WITH(random.fill(d.stream_key.span()), DatabaseSaveError::random);
    TRY_WITH(random.fill(d.kdf_seed), DatabaseSaveError::random);
    return d;
}

// The settings go through the reader's own limits, so the two can never disagree.
Result<void, DatabaseSaveError> check_kdf_settings(const KdfConfig& kdf)
{
    const std::array<std::uint8_t, 32> any_seed{};
    TRY_WITH(kdf_parameters_from_dictionary(kdf_parameters_dictionary(kdf, any_seed)), DatabaseSaveError::kdf_settings);
    return {};
}

// The document goes to the compression as it is written, straight into its input buffers.
class CompressingSink final : public xml_db::XmlSink {
public:
    explicit CompressingSink(PayloadWriter& out) : out_(out) {}
    SecretBytes lend() override { return out_.lend(); }
    void give_back(SecretBytes&& piece) override { out_.give_back(std::move(piece)); }
    void take(std::span<const std::uint8_t> piece) override { out_.write(piece); }

private:
    PayloadWriter& out_;
};

// The inner header and the document, compressed as they are written; refused when the reader
// would not inflate them. Neither ever lies in memory whole.
Result<SecretBytes, DatabaseSaveError> compressed_payload(const Database& db, const Draws& draws)
{
    const std::vector<const AttachmentData*> binaries = xml_db::binaries_in_order(db.attachments);
    std::vector<InnerHeaderBody> bodies;
    bodies.reserve(binaries.size());
    for (const AttachmentData* binary : binaries)
        bodies.push_back({binary->is_protected(), binary->bytes()});
    const std::uint64_t header_size =
        TRY_WITH(kdbx4_inner_header_size(draws.stream_key.size(), bodies), DatabaseSaveError::attachment_too_large);
    const bool gzip = db.config.compression == CompressionConfig::GZip;
    if (gzip && header_size > GZipCompression::max_inflated_size)
        return fail(DatabaseSaveError::payload_too_large(header_size));
    const auto payload = compression_from_config(db.config.compression)->writer();
    {
        SecretBytes header = SecretBytes::with_capacity(header_size);
        kdbx4_write_inner_header(db.config.inner_cipher, draws.stream_key.span(), bodies, header);
        if (header.size() != header_size)
            panic("inner header size miscounted");
        payload->write(header.span());
    }
    const auto inner_cipher = inner_cipher_from_config(db.config.inner_cipher, draws.stream_key.span());
    CompressingSink sink(*payload);
    TRY_WITH(xml_db::xml_write_document(db, *inner_cipher, sink), DatabaseSaveError::document);
    if (gzip && payload->written() > GZipCompression::max_inflated_size)
        return fail(DatabaseSaveError::payload_too_large(payload->written()));
    return payload->finish();
}

// Signature and outer header, the part that the header hash and HMAC cover.
std::vector<std::uint8_t> outer_header(const DatabaseConfig& config, const Draws& draws)
{
    std::vector<std::uint8_t> header;
    write_file_signature(header);
    kdbx4_write_outer_header(config.outer_cipher, config.compression, draws.outer_iv, draws.master_seed, config.kdf,
                             draws.kdf_seed, config.public_custom_data, header);
    return header;
}

void append(std::vector<std::uint8_t>& destination, std::span<const std::uint8_t> bytes)
{
    destination.insert(destination.end(), bytes.begin(), bytes.end());
}

// The key derivation, on a thread of its own while the document is written: its seed is drawn
// first, and nothing of it depends on the contents. Where no thread can be had, it runs on the
// caller's thread when its result is asked for.
class KeyDerivation {
public:
    KeyDerivation(const KdfConfig& kdf, std::span<const std::uint8_t, 32> seed, const SecretKey32& composite)
        : kdf_(kdf_from_config(kdf, seed)), composite_(composite)
    {
        try {
            thread_ = std::thread([this] { result_.emplace(kdf_->transform_key(composite_.span())); });
        } catch (const std::system_error&) {
            // transformed() derives the key itself.
        }
    }
    ~KeyDerivation()
    {
        if (thread_.joinable())
            thread_.join();
    }
    KeyDerivation(const KeyDerivation&) = delete;
    KeyDerivation& operator=(const KeyDerivation&) = delete;

    Result<SecretKey32, CryptographyError> transformed()
    {
        if (thread_.joinable())
            thread_.join();
        if (!result_)
            result_.emplace(kdf_->transform_key(composite_.span()));
        return std::move(*result_);
    }

private:
    std::unique_ptr<Kdf> kdf_;
    SecretKey32 composite_;
    std::optional<Result<SecretKey32, CryptographyError>> result_;
    std::thread thread_;
};

// Encrypts the compressed payload and appends it to the destination as the block stream.
Result<void, DatabaseSaveError> append_blocks(const DatabaseConfig& config, const Draws& draws, const Kdbx4Keys& keys,
                                              SecretBytes&& compressed, std::vector<std::uint8_t>& destination)
{
    auto cipher = TRY_WITH(outer_cipher_from_config(config.outer_cipher, keys.cipher_key.span(), draws.outer_iv),
                           DatabaseSaveError::cryptography);
    const SecretBytes ciphertext = TRY_WITH(cipher->encrypt(compressed.span()), DatabaseSaveError::cryptography);
    compressed.clear();
    kdbx4_append_hmac_block_stream(ciphertext.span(), keys.hmac_base_key.span(), destination);
    return {};
}

// The key derivation runs while the document is written and compressed. A fault of the document
// leaves the destination as it was (the derivation is waited for, then dropped); a fault of the
// key leaves the header and its hash, as it would had the key been derived first.
Result<void, DatabaseSaveError> kdbx4_save(const Database& db, std::vector<std::uint8_t>& destination,
                                           const DatabaseKey& key, RandomSource& random)
{
    const DatabaseConfig& config = db.config;
    if (config.version != DatabaseVersion::kdb4(1))
        return fail(DatabaseSaveError::of(DatabaseSaveError::Kind::UnsupportedVersion));
    TRY(check_kdf_settings(config.kdf));
    const Draws draws = TRY(draw(config, random));
    auto composite = key.composite_key();
    std::optional<KeyDerivation> derivation;
    if (composite)
        derivation.emplace(config.kdf, draws.kdf_seed, *composite);
    SecretBytes payload = TRY(compressed_payload(db, draws));

    const std::vector<std::uint8_t> header = outer_header(config, draws);
    const SecretKey32 hash = sha256_slices({std::span(header)});
    append(destination, header);
    append(destination, hash.span());
    if (!composite)
        return fail(DatabaseSaveError::key(std::move(composite).error()));
    const SecretKey32 transformed = TRY_WITH(derivation->transformed(), DatabaseSaveError::cryptography);
    const Kdbx4Keys keys = kdbx4_derive_keys(draws.master_seed, transformed.span());
    append(destination, kdbx4_header_hmac(header, keys.hmac_base_key.span()));
    return append_blocks(config, draws, keys, std::move(payload), destination);
}

}  // namespace

Result<void, DatabaseSaveError> Database::save(std::vector<std::uint8_t>& destination, DatabaseKey key) const
{
    OsRandom random;
    return kdbx4_save(*this, destination, key, random);
}

Result<void, DatabaseSaveError> Database::save(std::vector<std::uint8_t>& destination, DatabaseKey key,
                                               RandomSource& random) const
{
    return kdbx4_save(*this, destination, key, random);
}

}  // namespace kdbxmill
