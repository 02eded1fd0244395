// Database::save: the only writer, always KDBX 4.1, with every seed, IV and stream key drawn
// afresh. It refuses to write what its own reader would refuse to open: a save that "succeeds"
// into an unopenable file locks the user out.

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "format/crypto/cipher.hpp"
#include "format/crypto/payload_encryptor.hpp"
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
#include "util/byte_cursor.hpp"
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

// Signature and outer header, the part that the header hash and HMAC cover.
std::vector<std::uint8_t> outer_header(const DatabaseConfig& config, const Draws& draws)
{
    std::vector<std::uint8_t> header;
    write_file_signature(header);
    kdbx4_write_outer_header(config.outer_cipher, config.compression, draws.outer_iv, draws.master_seed, config.kdf,
                             draws.kdf_seed, config.public_custom_data, header);
    return header;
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
            thread_ = std::thread([this] {
                result_.emplace(kdf_->transform_key(composite_.span()));
                ready_.store(true, std::memory_order_release);
            });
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

    // Whether transformed() would answer without waiting.
    bool ready() const { return ready_.load(std::memory_order_acquire); }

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
    std::atomic<bool> ready_ = false;
    std::thread thread_;
};

// A byte vector as the save's output, after whatever it held before; a failed save cuts it back.
class VectorOutput final : public SaveOutput {
public:
    explicit VectorOutput(std::vector<std::uint8_t>& destination) : destination_(destination), base_(destination.size()) {}

    Result<void, IoError> append(std::span<const std::uint8_t> bytes) override
    {
        destination_.insert(destination_.end(), bytes.begin(), bytes.end());
        return {};
    }
    Result<void, IoError> overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override
    {
        std::ranges::copy(bytes, destination_.begin() + static_cast<std::ptrdiff_t>(base_ + offset));
        return {};
    }
    Result<void, IoError> read_back(std::uint64_t offset, std::uint64_t length,
                                    const std::function<void(std::span<const std::uint8_t>)>& each) override
    {
        each(std::span<const std::uint8_t>(destination_).subspan(base_ + offset, length));
        return {};
    }
    void expect(std::uint64_t size) override { destination_.reserve(base_ + size); }

    void cut(std::uint64_t kept) { destination_.resize(base_ + kept); }

private:
    std::vector<std::uint8_t>& destination_;
    std::size_t base_;
};

// The output while the payload goes into it: the header and its hash, then (once the key is
// derived) the header's HMAC, room for the data block's tag and length, and the ciphertext as it
// comes. The compressed pieces wait in their secret buffers until the key derivation is done (up
// to SaveOutput::most_held of them; then the writer waits for the key), and from then on are
// encrypted as they arrive, each released once it is encrypted; the ciphertext
// goes to the output a megabyte at a time. At the end the block's tag and length are filled in
// and the end block follows. The payload is one data block: its length comes before the data
// under the tag, so the tag is made once the data is all there, from the data read back.
class PayloadSealer final : public PayloadSink {
public:
    PayloadSealer(const DatabaseConfig& config, const Draws& draws, KeyDerivation& derivation,
                  std::span<const std::uint8_t> header, SaveOutput& output)
        : config_(config), draws_(draws), derivation_(derivation), header_(header), output_(output),
          hmac_at_(header.size() + 32), block_at_(hmac_at_ + 32), data_at_(block_at_ + 36)
    {
    }

    // The header and its hash.
    Result<void, DatabaseSaveError> begin()
    {
        TRY(append(header_));
        TRY(append(sha256_slices({header_}).span()));
        return {};
    }

    // On the writer's thread: a piece that would take the held pieces past their bound waits
    // for the key, and so does the writer.
    void take(SecretBytes&& piece) override
    {
        if (!encryptor_ && !fault_ && (derivation_.ready() || held_size_ + piece.size() > SaveOutput::most_held))
            begin_encrypting();
        if (fault_) {
            piece.clear();
            return;
        }
        if (!encryptor_) {
            held_size_ += piece.size();
            held_.push_back(std::move(piece));
            output_.holding(held_size_);
            return;
        }
        seal(piece);
    }

    // Once the payload is all written: the rest encrypted, the block stream completed. On
    // failure, kept() tells how much of the output the failed step leaves.
    Result<void, DatabaseSaveError> finish()
    {
        if (!encryptor_ && !fault_)
            begin_encrypting();
        if (!fault_) {
            encryptor_->finish(ciphertext_);
            send_ciphertext();
        }
        if (fault_)
            return fail(std::move(*fault_));
        const std::uint64_t length = size_ - data_at_;
        // Past a u32 length no single block can describe the data (and no reader limit admits it).
        if (length > 0xFFFFFFFF) {
            cut_at_ = 0;
            return fail(DatabaseSaveError::payload_too_large(length));
        }
        const auto length_bytes = le_bytes<std::uint32_t>(static_cast<std::uint32_t>(length));
        HmacSha256 mac(kdbx4_block_key(0, keys_.hmac_base_key.span()).span());
        mac.update(le_bytes<std::uint64_t>(0));
        mac.update(length_bytes);
        TRY_WITH(output_.read_back(data_at_, length, [&](std::span<const std::uint8_t> data) { mac.update(data); }),
                 DatabaseSaveError::io);
        std::array<std::uint8_t, 36> block_start{};
        std::ranges::copy(mac.tag(), block_start.begin());
        std::ranges::copy(length_bytes, block_start.begin() + 32);
        TRY_WITH(output_.overwrite(block_at_, block_start), DatabaseSaveError::io);
        std::vector<std::uint8_t> end_block;
        kdbx4_append_hmac_block(1, {}, keys_.hmac_base_key.span(), end_block);
        return append(end_block);
    }

    // Of the output: nothing for the document's faults and the output's own, the header and its
    // hash for the key derivation's, and its HMAC as well for the cipher's.
    std::uint64_t kept() const { return cut_at_; }

private:
    static constexpr std::size_t ciphertext_step = std::size_t{1} << 20;

    Result<void, DatabaseSaveError> append(std::span<const std::uint8_t> bytes)
    {
        TRY_WITH(output_.append(bytes), DatabaseSaveError::io);
        size_ += bytes.size();
        return {};
    }

    // The piece encrypted and released; the ciphertext goes on to the output once there is a
    // step of it.
    void seal(SecretBytes& piece)
    {
        if (!fault_) {
            encryptor_->encrypt(piece.span(), ciphertext_);
            if (ciphertext_.size() >= ciphertext_step)
                send_ciphertext();
        }
        piece.clear();
    }

    // The ciphertext so far to the output; the first failure stops the save.
    void send_ciphertext()
    {
        if (auto sent = append(ciphertext_); !sent)
            fault_ = std::move(sent.error());
        ciphertext_.clear();
    }

    // Waits for the key derivation when it is still running.
    void begin_encrypting()
    {
        auto transformed = derivation_.transformed();
        if (!transformed) {
            fault_ = DatabaseSaveError::cryptography(transformed.error());
            cut_at_ = hmac_at_;
            return;
        }
        keys_ = kdbx4_derive_keys(draws_.master_seed, transformed->span());
        if (auto appended = append(kdbx4_header_hmac(header_, keys_.hmac_base_key.span())); !appended) {
            fault_ = std::move(appended.error());
            return;
        }
        auto encryptor = outer_encryptor_from_config(config_.outer_cipher, keys_.cipher_key.span(), draws_.outer_iv);
        if (!encryptor) {
            fault_ = DatabaseSaveError::cryptography(encryptor.error());
            cut_at_ = block_at_;
            return;
        }
        // The block's tag and length, filled in at the end.
        if (auto appended = append(std::array<std::uint8_t, 36>{}); !appended) {
            fault_ = std::move(appended.error());
            return;
        }
        encryptor_ = std::move(*encryptor);
        for (SecretBytes& piece : held_)
            seal(piece);
        held_.clear();
        if (held_size_ != 0)
            output_.holding(0);
        held_size_ = 0;
    }

    const DatabaseConfig& config_;
    const Draws& draws_;
    KeyDerivation& derivation_;
    std::span<const std::uint8_t> header_;
    SaveOutput& output_;
    std::uint64_t hmac_at_;   // the header and its hash end here
    std::uint64_t block_at_;  // and the header's HMAC here
    std::uint64_t data_at_;   // and the data block's tag and length here
    std::uint64_t size_ = 0;  // appended to the output so far
    std::uint64_t cut_at_ = 0;
    std::vector<SecretBytes> held_;
    std::uint64_t held_size_ = 0;  // of the held pieces
    std::vector<std::uint8_t> ciphertext_;  // not yet in the output
    Kdbx4Keys keys_;
    std::unique_ptr<PayloadEncryptor> encryptor_;
    std::optional<DatabaseSaveError> fault_;
};

// A generous guess at the file's size, set aside at once: the attachments as they are (most are
// compressed already) and a share of each entry version's document (about 60 bytes compressed
// in a typical vault), so that the destination does not grow by copies while the ciphertext
// comes. Room reserved and never written costs no memory.
std::size_t expected_size(const Database& db, std::uint64_t inner_header_size)
{
    std::size_t versions = 0;
    for (const auto& [id, entry] : db.entries)
        versions += 1 + (entry.history ? entry.history->size() : 0);
    return static_cast<std::size_t>(inner_header_size + inner_header_size / 64) + versions * 160 + (std::size_t{64} << 10);
}

// The inner header and the document, compressed as they are written and sealed into the file as
// the compressed pieces come; refused when the reader would not inflate them. Neither the
// payload nor its ciphertext ever lies in memory whole beside the output, and into an output that
// is no vector the file never lies in memory whole at all.
Result<void, DatabaseSaveError> write_payload(const Database& db, const Draws& draws, PayloadSealer& sealer,
                                             SaveOutput& output)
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
    output.expect(expected_size(db, header_size));
    const auto payload = compression_from_config(db.config.compression)->writer(sealer);
    kdbx4_write_inner_header(db.config.inner_cipher, draws.stream_key.span(), bodies, *payload);
    const auto inner_cipher = inner_cipher_from_config(db.config.inner_cipher, draws.stream_key.span());
    CompressingSink sink(*payload);
    TRY_WITH(xml_db::xml_write_document(db, *inner_cipher, sink), DatabaseSaveError::document);
    if (gzip && payload->written() > GZipCompression::max_inflated_size)
        return fail(DatabaseSaveError::payload_too_large(payload->written()));
    payload->finish();
    return {};
}

// The key derivation runs while the document is written and compressed. A fault of the document
// keeps none of the output (the derivation is waited for, then dropped); a fault of the key keeps
// the header and its hash, as it would had the key been derived first. `kept` tells how much.
Result<void, DatabaseSaveError> kdbx4_save(const Database& db, SaveOutput& output, const DatabaseKey& key,
                                           RandomSource& random, std::uint64_t& kept)
{
    kept = 0;
    const DatabaseConfig& config = db.config;
    if (config.version != DatabaseVersion::kdb4(1))
        return fail(DatabaseSaveError::of(DatabaseSaveError::Kind::UnsupportedVersion));
    TRY(check_kdf_settings(config.kdf));
    const Draws draws = TRY(draw(config, random));
    const std::vector<std::uint8_t> header = outer_header(config, draws);
    auto composite = key.composite_key();
    if (!composite) {
        TRY_WITH(output.append(header), DatabaseSaveError::io);
        TRY_WITH(output.append(sha256_slices({std::span(header)}).span()), DatabaseSaveError::io);
        kept = header.size() + 32;
        return fail(DatabaseSaveError::key(std::move(composite).error()));
    }
    KeyDerivation derivation(config.kdf, draws.kdf_seed, *composite);
    PayloadSealer sealer(config, draws, derivation, header, output);
    TRY(sealer.begin());
    TRY(write_payload(db, draws, sealer, output));
    auto sealed = sealer.finish();
    if (!sealed)
        kept = sealer.kept();
    return sealed;
}

Result<void, DatabaseSaveError> save_into_vector(const Database& db, std::vector<std::uint8_t>& destination,
                                                 const DatabaseKey& key, RandomSource& random)
{
    VectorOutput output(destination);
    std::uint64_t kept = 0;
    auto saved = kdbx4_save(db, output, key, random, kept);
    if (!saved)
        output.cut(kept);
    return saved;
}

}  // namespace

Result<void, DatabaseSaveError> Database::save(std::vector<std::uint8_t>& destination, DatabaseKey key) const
{
    OsRandom random;
    return save_into_vector(*this, destination, key, random);
}

Result<void, DatabaseSaveError> Database::save(std::vector<std::uint8_t>& destination, DatabaseKey key,
                                               RandomSource& random) const
{
    return save_into_vector(*this, destination, key, random);
}

Result<void, DatabaseSaveError> Database::save(SaveOutput& output, DatabaseKey key) const
{
    OsRandom random;
    return save(output, std::move(key), random);
}

Result<void, DatabaseSaveError> Database::save(SaveOutput& output, DatabaseKey key, RandomSource& random) const
{
    std::uint64_t kept = 0;
    return kdbx4_save(*this, output, key, random, kept);
}

}  // namespace kdbxmill
