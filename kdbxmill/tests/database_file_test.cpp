// Database::parse and Database::save end to end: format recognition, the KDBX 4 reading steps and
// their errors, the writer's fresh draws and layout, and the saves it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <random>

#include "format/compression/compression.hpp"
#include "format/database_file.hpp"
#include "format/crypto/digest.hpp"
#include "format/kdbx4/key_schedule.hpp"
#include "format/kdbx4/outer_header.hpp"
#include "format/crypto/kdf.hpp"
#include "support/bytes.hpp"
#include "support/fake_clock.hpp"
#include "support/kdbx4_container.hpp"
#include "support/model_invariants.hpp"
#include "support/sample_database.hpp"
#include "support/seeded_random.hpp"
#include "support/test_constants.hpp"
#include "util/endian.hpp"

namespace kdbxmill {
namespace {

using testing::config_with;
using testing::password_key;
using testing::test_password;
using Bytes = std::vector<std::uint8_t>;

// Counts its requests; can be told to fail one of them.
class CountingRandom final : public RandomSource {
public:
    Result<void, std::string> fill(std::span<std::uint8_t> out) override
    {
        if (requests_++ == fail_at_)
            return fail(std::string("errno: did not return a positive value"));
        return os_random_fill(out);
    }
    int requests() const { return requests_; }
    void fail_request(int n) { fail_at_ = n; }

private:
    int requests_ = 0;
    int fail_at_ = -1;
};

Database sample(const DatabaseConfig& config = config_with())
{
    Database db = testing::sample_database();
    db.config = config;
    return db;
}

Bytes saved(const Database& db, DatabaseKey key = password_key(test_password))
{
    Bytes file;
    const auto result = db.save(file, std::move(key));
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return file;
}

std::string open_fault(std::span<const std::uint8_t> file, DatabaseKey key = password_key(test_password))
{
    const auto db = Database::parse(file, std::move(key), kdbxmill::system_clock());
    return db ? "ok" : db.error().message();
}

TEST(DatabaseFile, RoundTripForEveryCipherAndKdf)
{
    using Variant = Argon2KdfConfig::Variant;
    const KdfConfig kdfs[] = {AesKdfConfig{1000}, Argon2KdfConfig{Variant::D, 64 * 1024, 2, 2, 0x13},
                              Argon2KdfConfig{Variant::ID, 64 * 1024, 1, 1, 0x10}};
    const InnerCipherConfig streams[] = {InnerCipherConfig::Plain, InnerCipherConfig::Salsa20,
                                         InnerCipherConfig::ChaCha20};
    int n = 0;
    for (const auto cipher : {OuterCipherConfig::AES256, OuterCipherConfig::Twofish, OuterCipherConfig::ChaCha20}) {
        for (const KdfConfig& kdf : kdfs) {
            DatabaseConfig config = config_with(cipher, kdf);
            config.inner_cipher = streams[n % 3];
            config.compression = n % 2 ? CompressionConfig::None : CompressionConfig::GZip;
            if (n % 4 == 0)
                config.public_custom_data = VariantDictionary{{"k", VariantValue::string("v")}};
            ++n;
            const Database db = sample(config);
            auto opened = Database::parse(saved(db), password_key(test_password), kdbxmill::system_clock());
            ASSERT_TRUE(opened) << opened.error().message();
            EXPECT_EQ(*opened, db);
            EXPECT_TRUE(model_invariants_hold(*opened));
        }
    }
}

// The clock given to the open stays with the database and its copies: what is edited after the
// open is stamped by it, while what was read keeps the file's times.
TEST(DatabaseFile, AnOpenedDatabaseAndItsCopiesStampByTheGivenClock)
{
    const Database original = testing::sample_database();
    FakeClock clock(1800000000);
    Database db = Database::parse(saved(original), password_key(test_password), clock).value();
    EXPECT_EQ(db.root_group()->times, original.root_group()->times);
    EXPECT_EQ(db.root_group_mut().add_entry()->times, Times::for_new_item(FakeClock::at(1800000000)));
    clock.set(1800000100);
    Database copy = db.clone_deep();
    EXPECT_EQ(copy.root_group_mut().add_group()->times.creation, FakeClock::at(1800000100));
}

TEST(DatabaseFile, KeyFileAlone)
{
    DatabaseKey key;
    key.keyfile = SecretBytes(std::string_view("any bytes at all make a key file"));
    const Database db = sample();
    const Bytes file = saved(db, std::move(key));
    DatabaseKey again;
    again.keyfile = SecretBytes(std::string_view("any bytes at all make a key file"));
    const auto opened = Database::parse(file, std::move(again), kdbxmill::system_clock());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(*opened, db);
    EXPECT_EQ(open_fault(file), "Incorrect key");
}

TEST(DatabaseFile, FormatRecognition)
{
    const auto header = [](std::uint32_t first, std::uint32_t second, std::uint16_t minor, std::uint16_t major) {
        Bytes bytes;
        append_le(bytes, first);
        append_le(bytes, second);
        append_le(bytes, minor);
        append_le(bytes, major);
        return bytes;
    };
    struct Case {
        Bytes file;
        std::string_view fault;
    };
    const Case cases[] = {
        {Bytes(11, 0x03), "Unexpected end of file while reading database version"},
        {header(0x9AA2D904, 0xB54BFB67, 1, 4), "Invalid KDBX identifier"},
        {header(0x9AA2D903, 0xB54BFB66, 1, 2), "Unsupported database version"},
        {header(0x9AA2D903, 0xB54BFB67, 1, 2), "Invalid KDBX version: 3041655655.2.1"},
        {header(0x9AA2D903, 0x12345678, 1, 4), "Invalid KDBX version: 305419896.4.1"},
        // Each reaches its own reader, which finds the rest of its header missing.
        {header(0x9AA2D903, 0xB54BFB65, 3, 0), "Unexpected end of file"},
        {header(0x9AA2D903, 0xB54BFB67, 1, 3), "Unexpected end of file while reading outer header"},
        {header(0x9AA2D903, 0xB54BFB67, 1, 4), "Unexpected end of file while parsing outer header"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(open_fault(c.file), c.fault) << testing::to_hex(c.file);
}

// The file with another minor version, its header hash and HMAC made to match again.
Bytes with_minor_version(Bytes file, std::uint16_t minor)
{
    store_le<std::uint16_t>(std::span(file).subspan(8, 2), minor);
    const auto header = kdbx4_parse_outer_header(file).value();
    const std::size_t length = header.header_length;
    const auto hash = sha256_slices({std::span(file).first(length)});
    std::ranges::copy(hash.span(), file.begin() + static_cast<std::ptrdiff_t>(length));
    const auto composite = password_key(test_password).composite_key().value();
    const auto transformed = kdf_from_config(header.kdf, header.kdf_seed)->transform_key(composite.span()).value();
    const auto keys = kdbx4_derive_keys(header.master_seed, transformed.span());
    const auto hmac = kdbx4_header_hmac(std::span(file).first(length), keys.hmac_base_key.span());
    std::ranges::copy(hmac, file.begin() + static_cast<std::ptrdiff_t>(length + 32));
    return file;
}

TEST(DatabaseFile, EveryMinorVersionOfKdbxFourIsRead)
{
    const Bytes file = saved(sample());
    for (const std::uint16_t minor : {0, 1, 7}) {
        const auto db = Database::parse(with_minor_version(file, minor), password_key(test_password), kdbxmill::system_clock());
        ASSERT_TRUE(db) << db.error().message();
        EXPECT_EQ(db->config.version, DatabaseVersion::kdb4(minor));
    }
}

TEST(DatabaseFile, ReadingFaults)
{
    const Bytes file = saved(sample());
    const std::size_t length = kdbx4_parse_outer_header(file)->header_length;

    EXPECT_EQ(open_fault(file, password_key("wrong")), "Incorrect key");
    const auto wrong = Database::parse(file, password_key("wrong"), kdbxmill::system_clock());
    EXPECT_TRUE(wrong.error().is_incorrect_key());
    EXPECT_FALSE(Database::parse(Bytes(file.begin(), file.begin() + 11), password_key(test_password), kdbxmill::system_clock()).error().is_incorrect_key());

    Bytes damaged_header = file;
    damaged_header[length - 10] ^= 1;
    EXPECT_EQ(open_fault(damaged_header), "Header hash mismatch - the header may be corrupted");
    EXPECT_EQ(open_fault(damaged_header, password_key("wrong")), "Header hash mismatch - the header may be corrupted");

    Bytes damaged_block = file;
    damaged_block[length + 64 + 32 + 4 + 5] ^= 1;
    EXPECT_EQ(open_fault(damaged_block), "Block hash mismatch for block 0");

    EXPECT_EQ(open_fault(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length + 32))),
              "Unexpected end of file");
}

TEST(DatabaseFile, NothingAfterTheHeaderHmac)
{
    for (const auto& [cipher, fault] : {std::pair{OuterCipherConfig::AES256, "Padding error"},
                                        std::pair{OuterCipherConfig::ChaCha20,
                                                  "Unexpected end of file while parsing inner header"}}) {
        Database db(config_with(cipher), GroupId::new_v4(), kdbxmill::system_clock());
        db.config.compression = CompressionConfig::None;
        Bytes file = saved(db);
        file.resize(kdbx4_parse_outer_header(file)->header_length + 64);
        EXPECT_EQ(open_fault(file), fault);
    }
}

// Containers around documents of our choosing, for the faults behind the block stream.
Bytes container_of(std::string document, OuterCipherConfig cipher = OuterCipherConfig::AES256)
{
    testing::ContainerRecipe recipe;
    recipe.config = config_with(cipher);
    recipe.document = std::move(document);
    return testing::write_container(recipe, password_key(test_password));
}

TEST(DatabaseFile, DocumentFaultsAreFramed)
{
    EXPECT_EQ(open_fault(container_of("<KeePassFile><Meta/></KeePassFile>")),
              "Error parsing XML inside KDBX: missing field `Root`");
    const std::string root = "<Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name/>"
                             "<Entry><UUID>AQEBAQEBAQEBAQEBAQEBAQ==</UUID><String><Key>P</Key>"
                             "<Value Protected=\"True\">!!!!</Value></String></Entry></Group></Root>";
    EXPECT_EQ(open_fault(container_of("<KeePassFile><Meta/>" + root + "</KeePassFile>")),
              "Error unprotecting entry: Error base64 decoding protected value: Invalid symbol 33, offset 0.");
    const auto opened = Database::parse(container_of("<KeePassFile><Meta/>" + root.substr(0, root.find("<Entry>")) +
                                                     "</Group></Root></KeePassFile>"),
                                        password_key(test_password), kdbxmill::system_clock());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->config, config_with());
}

// The payload is inflated while the document is read, yet a fault of the compressed data is
// what the open reports, whatever the reading made of the bytes: a sound document behind a bad
// checksum does not open, and a stream cut inside the document is not an XML fault.
TEST(DatabaseFile, CompressionFaultsWinOverTheDocument)
{
    const std::string document = "<KeePassFile><Meta/><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID>"
                                 "<Name>root</Name></Group></Root></KeePassFile>";
    const auto damaged = [&](std::function<void(SecretBytes&)> damage) {
        testing::ContainerRecipe recipe;
        recipe.config = config_with();
        recipe.document = document;
        recipe.damage_compressed = std::move(damage);
        return open_fault(testing::write_container(recipe, password_key(test_password)));
    };
    EXPECT_EQ(damaged(nullptr), "ok");
    const auto flip_at_end = [](std::size_t back) {
        return [back](SecretBytes& member) { member.data()[member.size() - back] ^= 1; };
    };
    EXPECT_EQ(damaged(flip_at_end(8)), "corrupt gzip stream does not have a matching checksum");  // CRC-32
    EXPECT_EQ(damaged(flip_at_end(1)), "corrupt gzip stream does not have a matching checksum");  // length
    EXPECT_EQ(damaged([](SecretBytes& member) { member.resize(member.size() - 8); }),
              "corrupt gzip stream does not have a matching checksum");
    // Cut in the middle of the DEFLATE data: the document seen so far is cut short too.
    EXPECT_EQ(damaged([](SecretBytes& member) { member.resize(member.size() / 2); }), "incomplete deflate stream");
    // A stored block whose length check fails, after the inner header and the document's start.
    EXPECT_EQ(damaged([](SecretBytes& member) {
                  member.resize(10);
                  const std::uint8_t stored[] = {0x01, 0x05, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'};
                  member.extend(std::span<const std::uint8_t>(stored));
              }),
              "corrupt deflate stream");
    EXPECT_EQ(damaged([](SecretBytes& member) { member.data()[0] = 0; }), "invalid gzip header");
}

// Protected values of every length come back: short ones are decoded on the stack, long ones on
// the heap, and the border lies at 768 bytes.
TEST(DatabaseFile, ProtectedValuesOfAnyLengthRoundTrip)
{
    Database db = sample();
    const EntryMut entry = db.root_group_mut().add_entry();
    const std::size_t lengths[] = {1, 767, 768, 769, 5000};
    for (const std::size_t length : lengths) {
        std::string secret(length, 'x');
        secret.back() = 'y';
        entry->fields.insert_or_assign("P" + std::to_string(length), Value::make_protected(SecretText(secret)));
    }
    const auto opened = Database::parse(saved(db), password_key(test_password), kdbxmill::system_clock());
    ASSERT_TRUE(opened) << opened.error().message();
    const EntryRef read(*opened, entry.id());
    for (const std::size_t length : lengths) {
        const auto value = read->fields.find("P" + std::to_string(length));
        ASSERT_NE(value, read->fields.end()) << length;
        EXPECT_TRUE(value->second.is_protected());
        EXPECT_EQ(value->second.text().size(), length);
        EXPECT_EQ(value->second.text().back(), 'y');
    }
}

TEST(DatabaseFile, SavesDrawAfreshAndBothOpen)
{
    const Database db = sample();
    const Bytes first = saved(db);
    const Bytes second = saved(db);
    EXPECT_NE(first, second);
    const auto a = kdbx4_parse_outer_header(first).value();
    const auto b = kdbx4_parse_outer_header(second).value();
    EXPECT_NE(a.master_seed, b.master_seed);
    EXPECT_NE(a.outer_iv, b.outer_iv);
    EXPECT_NE(a.kdf_seed, b.kdf_seed);
    EXPECT_EQ(*Database::parse(first, password_key(test_password), kdbxmill::system_clock()), *Database::parse(second, password_key(test_password), kdbxmill::system_clock()));
}

TEST(DatabaseFile, WrittenLayout)
{
    Database db(config_with(OuterCipherConfig::ChaCha20), GroupId::new_v4(), kdbxmill::system_clock());
    db.config.inner_cipher = InnerCipherConfig::Plain;
    const Bytes file = saved(db);
    EXPECT_EQ(testing::to_hex(std::span(file).first(12)), "03d9a29a67fb4bb501000400");
    const auto header = kdbx4_parse_outer_header(file).value();
    EXPECT_EQ(header.outer_iv.size(), 12u);
    const auto opened = testing::read_container(file, password_key(test_password)).value();
    EXPECT_EQ(opened.inner.stream_key.size(), 1u);
    EXPECT_TRUE(opened.inner.binaries.empty());
    // One data block of index 0, then the empty end block.
    const std::size_t blocks = header.header_length + 64;
    const auto first_length = load_le<std::uint32_t>(std::span(file).subspan(blocks + 32));
    EXPECT_EQ(file.size(), blocks + 36 + first_length + 36);
    EXPECT_EQ(load_le<std::uint32_t>(std::span(file).last(4)), 0u);

    Database with_attachments = sample(config_with(OuterCipherConfig::Twofish));
    const auto inner = testing::read_container(saved(with_attachments), password_key(test_password)).value().inner;
    ASSERT_EQ(inner.binaries.size(), 2u);
    EXPECT_FALSE(inner.binaries[0].is_protected);
    EXPECT_TRUE(inner.binaries[1].is_protected);
    EXPECT_EQ(kdbx4_parse_outer_header(saved(with_attachments))->outer_iv.size(), 16u);
}

TEST(DatabaseFile, RefusedSavesLeaveTheDestinationAndTheRandomSourceAlone)
{
    struct Case {
        std::function<void(Database&)> change;
        std::string_view fault;
    };
    const Case cases[] = {
        {[](Database& db) { db.config.version = DatabaseVersion::kdb4(0); }, "Unsupported database version"},
        {[](Database& db) { db.config.version = DatabaseVersion::kdb3(1); }, "Unsupported database version"},
        {[](Database& db) { db.config.version = DatabaseVersion::kdb(3); }, "Unsupported database version"},
        {[](Database& db) { db.config.kdf = AesKdfConfig{10000000000}; },
         "cannot save a file that could not be opened again: KDF rounds of 10000000000 is more than the 4294967296 "
         "allowed"},
        {[](Database& db) { db.config.kdf = Argon2KdfConfig{Argon2KdfConfig::Variant::ID, 2147483648, 2, 2, 0x13}; },
         "cannot save a file that could not be opened again: KDF memory of 2147483648 is more than the 1073741824 "
         "allowed"},
        {[](Database& db) { db.config.kdf = Argon2KdfConfig{Argon2KdfConfig::Variant::D, 65536, 2, 65, 0x13}; },
         "cannot save a file that could not be opened again: KDF parallelism of 65 is more than the 64 allowed"},
    };
    for (const Case& c : cases) {
        Database db = sample();
        c.change(db);
        Bytes destination = {1, 2, 3};
        CountingRandom random;
        const auto result = db.save(destination, password_key(test_password), random);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.fault);
        EXPECT_EQ(destination, (Bytes{1, 2, 3}));
        EXPECT_EQ(random.requests(), 0);
    }
}

TEST(DatabaseFile, TooDeepOrTooLargeIsRefusedBeforeAnythingIsWritten)
{
    Database deep(config_with(), GroupId::new_v4(), kdbxmill::system_clock());
    GroupMut at = deep.root_group_mut();
    for (int i = 0; i < 125; ++i)
        at = at.add_group();
    Bytes destination;
    auto result = deep.save(destination, password_key(test_password));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, DatabaseSaveError::Kind::TooDeep);
    EXPECT_EQ(result.error().message(),
              "cannot save a file that could not be opened again: its groups and entries nest deeper than the 128 "
              "levels allowed");
    EXPECT_TRUE(destination.empty());

    Database large(config_with(), GroupId::new_v4(), kdbxmill::system_clock());
    large.root_group_mut().add_entry().add_attachment("big", AttachmentData::make_plain(Bytes(GZipCompression::max_inflated_size)));
    result = large.save(destination, password_key(test_password));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with(
        "cannot save a file that could not be opened again: its content of 10737"))
        << result.error().message();
    EXPECT_TRUE(result.error().message().ends_with(" bytes is more than the 1073741824 bytes allowed"));
    EXPECT_TRUE(destination.empty());
}

TEST(DatabaseFile, SaveFaultsAfterTheDraws)
{
    const Database db = sample();
    for (int request = 0; request < 4; ++request) {
        Bytes destination;
        CountingRandom random;
        random.fail_request(request);
        const auto result = db.save(destination, password_key(test_password), random);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "errno: did not return a positive value");
        EXPECT_TRUE(destination.empty());
    }
    DatabaseKey combined = password_key(test_password);
    combined.composite = SecretKey32{};
    Bytes destination;
    const auto result = db.save(destination, std::move(combined));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "A composite key stands in for a password and keyfile; it cannot be combined with them");
    // The header and its hash, no HMAC.
    EXPECT_EQ(destination.size(), kdbx4_parse_outer_header(destination)->header_length + 32);
}

// A database of many chunks (the document and two attachments larger than one) reads back
// whole, for every outer cipher, with and without compression, whether the key derivation ends
// before the first compressed piece (encrypted as they come) or after the last (held until then).
TEST(DatabaseFile, LargeDatabasesRoundTrip)
{
    struct Case {
        OuterCipherConfig cipher;
        CompressionConfig compression;
        InnerCipherConfig inner;
        KdfConfig kdf;
    };
    const KdfConfig slow = Argon2KdfConfig{Argon2KdfConfig::Variant::ID, 32 << 20, 3, 2, 0x13};
    const Case cases[] = {
        {OuterCipherConfig::AES256, CompressionConfig::GZip, InnerCipherConfig::ChaCha20, testing::light_aes_kdf},
        {OuterCipherConfig::AES256, CompressionConfig::GZip, InnerCipherConfig::ChaCha20, slow},
        {OuterCipherConfig::Twofish, CompressionConfig::GZip, InnerCipherConfig::Salsa20, testing::light_aes_kdf},
        {OuterCipherConfig::ChaCha20, CompressionConfig::GZip, InnerCipherConfig::ChaCha20, slow},
        {OuterCipherConfig::AES256, CompressionConfig::None, InnerCipherConfig::ChaCha20, testing::light_aes_kdf},
        {OuterCipherConfig::ChaCha20, CompressionConfig::None, InnerCipherConfig::Plain, slow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cipher " << static_cast<int>(c.cipher) << ", compression "
                                          << static_cast<int>(c.compression) << ", kdf " << c.kdf.index());
        DatabaseConfig config = config_with(c.cipher, c.kdf);
        config.compression = c.compression;
        config.inner_cipher = c.inner;
        const Database db = testing::large_database(3000, config);
        const Bytes file = saved(db);
        ASSERT_GT(file.size(), testing::large_noise_size);  // the noise, which does not compress, and more
        const auto opened = Database::parse(file, password_key(test_password), kdbxmill::system_clock());
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ(*opened, db);
        const auto blocks = kdbx4_parse_outer_header(file)->header_length + 64;
        EXPECT_EQ(file.size(), blocks + 36 + load_le<std::uint32_t>(std::span(file).subspan(blocks + 32)) + 36);
    }
}

// A fault of the document met late, after megabytes of it were compressed and encrypted into the
// destination, leaves the destination as it was.
TEST(DatabaseFile, ADocumentFaultLateInALargeSaveLeavesTheDestinationAsItWas)
{
    Database db = testing::large_database(4000, config_with());
    // The root's own entries come before its groups: the last group's last entry is written last.
    const auto last_group = std::ranges::find_if(db.groups, [](const auto& group) { return group.second.name == "Group 4"; });
    ASSERT_NE(last_group, db.groups.end());
    const EntryMut last = GroupMut(db, last_group->first).add_entry();
    last->fields.insert_or_assign("Notes", Value::make_unprotected(std::string("broken \xC3 text")));
    Bytes destination = {1, 2, 3};
    const auto result = db.save(destination, password_key(test_password));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, DatabaseSaveError::Kind::Xml);
    EXPECT_EQ(destination, (Bytes{1, 2, 3}));
}

// An output that is no vector: it keeps the file in the pieces the save appends, hands the data
// back for the tag in small pieces of its own, and fails the one call it is told to.
class PieceOutput final : public SaveOutput {
public:
    enum class Call { Append, Overwrite, ReadBack };

    PieceOutput() = default;
    PieceOutput(Call call, int nth) : fail_call_(call), fail_nth_(nth) {}

    Result<void, IoError> append(std::span<const std::uint8_t> bytes) override
    {
        TRY(count(Call::Append, appends_));
        largest_append_ = std::max(largest_append_, bytes.size());
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }
    Result<void, IoError> overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override
    {
        TRY(count(Call::Overwrite, overwrites_));
        EXPECT_LE(offset + bytes.size(), bytes_.size());
        std::ranges::copy(bytes, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
        return {};
    }
    Result<void, IoError> read_back(std::uint64_t offset, std::uint64_t length,
                                    const std::function<void(std::span<const std::uint8_t>)>& each) override
    {
        TRY(count(Call::ReadBack, reads_));
        EXPECT_LE(offset + length, bytes_.size());
        constexpr std::uint64_t piece = 4093;
        for (std::uint64_t at = 0; at < length; at += piece)
            each(std::span<const std::uint8_t>(bytes_).subspan(offset + at, std::min(piece, length - at)));
        return {};
    }

    void holding(std::uint64_t bytes) override { most_held_ = std::max(most_held_, bytes); }

    const Bytes& bytes() const { return bytes_; }
    int appends() const { return appends_; }
    std::size_t largest_append() const { return largest_append_; }
    // The most the save reported holding for the key.
    std::uint64_t most_held() const { return most_held_; }

private:
    Result<void, IoError> count(Call call, int& calls)
    {
        if (call == fail_call_ && calls == fail_nth_)
            return fail(IoError::from_errno(ENOSPC));
        ++calls;
        return {};
    }

    Bytes bytes_;
    int appends_ = 0;
    int overwrites_ = 0;
    int reads_ = 0;
    std::size_t largest_append_ = 0;
    std::uint64_t most_held_ = 0;
    Call fail_call_ = Call::Append;
    int fail_nth_ = -1;
};

// The file that goes into an output a piece at a time, its tag made from the data read back, is
// the file a save into a vector writes from the same draws, for every outer cipher, with and
// without compression, whether the key derivation ends before the first compressed piece or
// after the last; and no piece the output is given is the whole ciphertext.
TEST(DatabaseFile, AnOutputGetsTheVectorSavesBytesInPieces)
{
    struct Case {
        OuterCipherConfig cipher;
        CompressionConfig compression;
        KdfConfig kdf;
    };
    const KdfConfig slow = Argon2KdfConfig{Argon2KdfConfig::Variant::ID, 32 << 20, 3, 2, 0x13};
    const Case cases[] = {
        {OuterCipherConfig::AES256, CompressionConfig::GZip, testing::light_aes_kdf},
        {OuterCipherConfig::Twofish, CompressionConfig::GZip, slow},
        {OuterCipherConfig::ChaCha20, CompressionConfig::None, testing::light_aes_kdf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cipher " << static_cast<int>(c.cipher) << ", compression "
                                          << static_cast<int>(c.compression) << ", kdf " << c.kdf.index());
        DatabaseConfig config = config_with(c.cipher, c.kdf);
        config.compression = c.compression;
        const Database db = testing::megabytes_database(1000, config);
        Bytes whole;
        testing::SeededRandom whole_draws(7);
        ASSERT_TRUE(db.save(whole, password_key(test_password), whole_draws));
        PieceOutput output;
        testing::SeededRandom output_draws(7);
        const auto saved = db.save(output, password_key(test_password), output_draws);
        ASSERT_TRUE(saved) << saved.error().message();
        EXPECT_EQ(output.bytes(), whole);
        EXPECT_GT(output.appends(), 6);
        EXPECT_LT(output.largest_append(), std::size_t{2} << 20);
        const auto opened = Database::parse(output.bytes(), password_key(test_password), kdbxmill::system_clock());
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ(*opened, db);
    }
}

// While a slow key derivation runs, a save of many megabytes that do not compress holds no more
// of its compressed payload than the bound and waits for the key there: it reaches the bound (the
// derivation outlasts the payload by far) and never passes it, and the file is the one a save
// into a vector writes from the same draws.
TEST(DatabaseFile, ASaveHoldsNoMoreThanTheBoundWhileTheKeyIsDerived)
{
    const KdfConfig slow = Argon2KdfConfig{Argon2KdfConfig::Variant::ID, 64 << 20, 3, 2, 0x13};
    Database db = testing::large_database(100, config_with(OuterCipherConfig::AES256, slow));
    std::mt19937_64 noise(49);
    const EntryMut scans = db.root_group_mut().add_entry();
    for (int n = 0; n < 6; ++n) {
        std::vector<std::uint8_t> bytes(std::size_t{4} << 20);
        for (std::uint8_t& byte : bytes)
            byte = static_cast<std::uint8_t>(noise());
        scans.add_attachment("scan" + std::to_string(n) + ".pdf", AttachmentData::make_plain(std::move(bytes)));
    }
    PieceOutput output;
    testing::SeededRandom output_draws(11);
    const auto saved = db.save(output, password_key(test_password), output_draws);
    ASSERT_TRUE(saved) << saved.error().message();
    ASSERT_GT(output.bytes().size(), std::size_t{24} << 20);
    EXPECT_LE(output.most_held(), SaveOutput::most_held);
    EXPECT_GT(output.most_held(), SaveOutput::most_held - (std::uint64_t{1} << 20));
    Bytes whole;
    testing::SeededRandom whole_draws(11);
    ASSERT_TRUE(db.save(whole, password_key(test_password), whole_draws));
    EXPECT_EQ(output.bytes(), whole);
}

// A failure of the output wherever it comes (the header, the ciphertext's middle, the data read
// back for the tag, the tag written over its room, the end block) stops the save with the
// output's own error.
TEST(DatabaseFile, AnOutputsFailureEndsTheSaveWithItsError)
{
    const Database db = testing::megabytes_database(1000, config_with());
    PieceOutput counted;
    ASSERT_TRUE(db.save(counted, password_key(test_password)));
    using Call = PieceOutput::Call;
    const std::pair<Call, int> failures[] = {
        {Call::Append, 0}, {Call::Append, counted.appends() / 2}, {Call::ReadBack, 0},
        {Call::Overwrite, 0}, {Call::Append, counted.appends() - 1},
    };
    for (const auto& [call, nth] : failures) {
        SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(call) << " number " << nth);
        PieceOutput failing(call, nth);
        const auto saved = db.save(failing, password_key(test_password));
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, DatabaseSaveError::Kind::Io);
        EXPECT_EQ(saved.error().message(), "No space left on device (os error 28)");
    }
}

TEST(DatabaseFile, StoredCompositeKeyOpens)
{
    const Database db = sample();
    const Bytes file = saved(db);
    DatabaseKey composite;
    composite.composite = password_key(test_password).composite_key().value();
    const auto opened = Database::parse(file, std::move(composite), kdbxmill::system_clock());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(*opened, db);
}

}  // namespace
}  // namespace kdbxmill
