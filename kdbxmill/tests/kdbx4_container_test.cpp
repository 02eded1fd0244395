/*
 * Tests the layers of a KDBX 4 container one by one and together. Unlocking checks the header's
 * hash, derives the keys and checks the header's HMAC; the block stream then gives the ciphertext,
 * which decrypts, and inflates if compressed, to an inner header followed by the XML. Tests of
 * single layers build their bytes by hand, so the code is held against the format and not just
 * against itself. The last tests exchange files with pykeepass and are skipped where python3 is
 * not installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "format/crypto/digest.hpp"
#include "format/database_errors.hpp"
#include "format/kdbx4/hmac_block_stream.hpp"
#include "format/kdbx4/inner_header.hpp"
#include "format/kdbx4/key_schedule.hpp"
#include "format/kdbx4/outer_header.hpp"
#include "support/bytes.hpp"
#include "support/kdbx4_container.hpp"
#include "support/process.hpp"
#include "support/sample_database.hpp"
#include "support/test_constants.hpp"
#include "util/endian.hpp"

namespace kdbxmill {
namespace {

using testing::bytes_of;
using testing::config_with;
using testing::hex;
using testing::password_key;
using testing::test_password;
using testing::read_container;
using testing::write_container;
using Variant = Argon2KdfConfig::Variant;

// Small enough to keep the tests quick under the sanitizers.
const KdfConfig quick_kdfs[] = {
    AesKdfConfig{1000},
    Argon2KdfConfig{Variant::D, 64 * 1024, 2, 2, 0x13},
    Argon2KdfConfig{Variant::ID, 64 * 1024, 1, 1, 0x10},
};

TEST(Kdbx4Container, RoundTripForEveryCipherAndKdf)
{
    const InnerCipherConfig inner_ciphers[] = {InnerCipherConfig::Plain, InnerCipherConfig::Salsa20, InnerCipherConfig::ChaCha20};
    // Runs from 0 to 8. Even cases use gzip, cases 0, 4 and 8 carry public custom data, and the
    // filler grows by 100 characters a case, starting with none. The inner loop has three KDFs, so
    // n % 3 is also the KDF's index and an inner cipher meets the same KDF throughout.
    int n = 0;
    for (const auto cipher : {OuterCipherConfig::AES256, OuterCipherConfig::Twofish, OuterCipherConfig::ChaCha20}) {
        for (const auto& kdf : quick_kdfs) {
            testing::ContainerRecipe recipe;
            recipe.config = config_with(cipher, kdf);
            recipe.config.compression = n % 2 == 0 ? CompressionConfig::GZip : CompressionConfig::None;
            recipe.config.inner_cipher = inner_ciphers[n % 3];
            if (n % 4 == 0)
                recipe.config.public_custom_data = VariantDictionary{{"k", VariantValue::string("v")}};
            recipe.document = "<KeePassFile>" + std::string(100 * n, 'x') + "</KeePassFile>";
            // A protected body, an empty one and a plain one. Order and flags must survive, and
            // the empty body must come back as an entry without bytes instead of vanishing.
            recipe.bodies = {{true, bytes_of("secret body")}, {false, {}}, {false, bytes_of("plain")}};
            ++n;

            const auto file = write_container(recipe, password_key(test_password));
            auto opened = read_container(file, password_key(test_password));
            ASSERT_TRUE(opened.has_value()) << opened.error();
            EXPECT_EQ(opened->document, recipe.document);
            EXPECT_EQ(opened->config, recipe.config);
            // Plain still has a key of one byte, because the inner header is refused as incomplete
            // without a key record.
            EXPECT_EQ(opened->inner.stream_key.size(), recipe.config.inner_cipher == InnerCipherConfig::Plain ? 1u : 32u);
            ASSERT_EQ(opened->inner.binaries.size(), 3u);
            EXPECT_TRUE(opened->inner.binaries[0].is_protected);
            // A protected body must come back in the secret container type, not just with its flag
            // set.
            EXPECT_TRUE(std::holds_alternative<SecretBytes>(opened->inner.binaries[0].content));
            EXPECT_EQ(testing::to_hex(opened->inner.binaries[0].bytes()), testing::to_hex(bytes_of("secret body")));
            EXPECT_TRUE(opened->inner.binaries[1].bytes().empty());
            EXPECT_FALSE(opened->inner.binaries[2].is_protected);

            EXPECT_EQ(read_container(file, password_key("wrong")).error(), "Incorrect key");
        }
    }
}

// The default KDF is the cheap AES one, since the tests derive the key again at each unlock. The
// seed's length is not checked here.
std::vector<std::uint8_t> sample_file(const KdfConfig& kdf = quick_kdfs[0], std::vector<std::uint8_t> kdf_seed = std::vector<std::uint8_t>(32, 1))
{
    testing::ContainerRecipe recipe;
    recipe.config = config_with(OuterCipherConfig::AES256, kdf);
    recipe.kdf_seed = std::move(kdf_seed);
    return write_container(recipe, password_key(test_password));
}

// The header has to parse, or value() has nothing to give. The result is also where the stored
// header hash begins: 32 bytes of hash, 32 of HMAC, then the block stream at 64 past it.
std::size_t header_length(const std::vector<std::uint8_t>& file)
{
    return kdbx4_parse_outer_header(file).value().header_length;
}

// Succeeds with no block behind the HMAC, so errors from here concern the header or the key. Bytes
// and parsed header agree by construction; a test that needs them to differ calls kdbx4_unlock
// itself.
Result<Kdbx4Keys, Kdbx4UnlockError> unlock(const std::vector<std::uint8_t>& file, const DatabaseKey& key)
{
    return kdbx4_unlock(file, kdbx4_parse_outer_header(file).value(), key);
}

TEST(Kdbx4Container, HeaderHashIsCheckedBeforeAnyKeyWork)
{
    // A 31-byte AES-KDF seed makes the derivation fail: seeing that failure would mean the KDF ran.
    auto file = sample_file(AesKdfConfig{10}, std::vector<std::uint8_t>(32, 1));
    const auto length = header_length(file);
    auto damaged = file;
    damaged[length - 7] ^= 0x01;  // inside the KDF dictionary, still parseable
    const auto header = kdbx4_parse_outer_header(damaged);
    ASSERT_TRUE(header.has_value()) << header.error().message();

    // The hash is checked over the file's bytes, while derivation takes its seed from the parsed
    // header, so shortening the parsed copy alone sets a trap in the derivation. With damaged
    // bytes the hash must be reported. With intact bytes the same header gives "Invalid Length",
    // which proves that the trap works.
    auto short_seed = *header;
    short_seed.kdf_seed.resize(31);
    EXPECT_EQ(kdbx4_unlock(damaged, short_seed, password_key(test_password)).error().message(),
              "Header hash mismatch - the header may be corrupted");
    const auto refused = kdbx4_unlock(file, short_seed, password_key(test_password));
    EXPECT_EQ(refused.error().message(), "Invalid Length");
    // The key derivation's fault alone, with nothing said of the key.
    EXPECT_TRUE(std::holds_alternative<CryptographyError>(refused.error().fault));

    // A second fault of this kind: a password together with a composite key. The intact file
    // brings out the complaint about the combination, the damaged one reports the hash first.
    DatabaseKey combined = password_key(test_password);
    combined.composite = SecretKey32();
    EXPECT_EQ(unlock(damaged, combined).error().message(), "Header hash mismatch - the header may be corrupted");
    EXPECT_EQ(unlock(file, combined).error().message(),
              "A composite key stands in for a password and keyfile; it cannot be combined with them");
    // Damage is reported ahead of a wrong key as well. Otherwise a broken file would look like a
    // mistyped password.
    EXPECT_EQ(unlock(damaged, password_key("wrong")).error().message(), "Header hash mismatch - the header may be corrupted");
}

TEST(Kdbx4Container, HeaderHmacAndLength)
{
    const auto file = sample_file();
    const auto length = header_length(file);
    EXPECT_TRUE(unlock(file, password_key(test_password)).has_value());
    EXPECT_EQ(unlock(file, password_key("wrong")).error().message(), "Incorrect key");

    auto hmac_changed = file;
    // 32 bytes pass the stored hash and 31 more reach the last byte of the HMAC. The hash still
    // matches, so the HMAC fails, and since its key comes from the user's key, that is reported as
    // an incorrect key.
    hmac_changed[length + 32 + 31] ^= 0x80;  // the last tag byte counts like the first
    EXPECT_EQ(unlock(hmac_changed, password_key(test_password)).error().message(), "Incorrect key");

    // One byte short of the hash and HMAC together, which is reported as a cut file and not as a
    // wrong key.
    const std::vector<std::uint8_t> cut(file.begin(), file.begin() + length + 63);
    EXPECT_EQ(unlock(cut, password_key(test_password)).error().message(), "Unexpected end of file");
    const std::vector<std::uint8_t> just_hmac(file.begin(), file.begin() + length + 64);
    EXPECT_TRUE(unlock(just_hmac, password_key(test_password)).has_value());
    // Nothing follows the HMAC: an empty block stream, so AES-CBC has nothing to unpad.
    EXPECT_EQ(read_container(just_hmac, password_key(test_password)).error(), "Padding error");
}

TEST(Kdbx4Container, FlippedBlockByte)
{
    auto file = sample_file();
    // 64 bytes of hash and HMAC and 36 of block head, tag and length, come first, so this changes
    // the fourth byte of the first block's ciphertext.
    file[header_length(file) + 64 + 36 + 3] ^= 0x04;
    EXPECT_EQ(read_container(file, password_key(test_password)).error(), "Block hash mismatch for block 0");
}

// A block stream of the given blocks, tagged as the format says.
std::vector<std::uint8_t> blocks_of(const std::vector<std::vector<std::uint8_t>>& blocks, const SecretKey64& base)
{
    std::vector<std::uint8_t> out;
    for (std::uint64_t i = 0; i < blocks.size(); ++i) {
        // The index is covered by the tag but not written to the stream, so the reader has to
        // supply it by counting. That ties a block to its position.
        std::vector<std::uint8_t> index, length;
        append_le<std::uint64_t>(index, i);
        append_le<std::uint32_t>(length, static_cast<std::uint32_t>(blocks[i].size()));
        // The key depends on the index as well, so two blocks with equal data get different tags.
        const auto key = kdbx4_block_key(i, base.span());
        const auto tag = hmac_sha256_slices(key.span(), {index, length, blocks[i]});
        out.insert(out.end(), tag.begin(), tag.end());
        out.insert(out.end(), length.begin(), length.end());
        out.insert(out.end(), blocks[i].begin(), blocks[i].end());
    }
    return out;
}

TEST(HmacBlockStream, Reading)
{
    SecretKey64 base;
    base.span()[0] = 7;
    const auto a = bytes_of("first block");
    const auto b = bytes_of("second");
    const auto c = bytes_of("third block data");
    auto read = [&](const std::vector<std::uint8_t>& stream) { return kdbx4_read_hmac_block_stream(stream, base.span()); };

    EXPECT_EQ(read(blocks_of({a, b, c, {}}, base)).value(), bytes_of("first blocksecondthird block data"));
    // Ending right after a data block, without an empty one, is complete as well.
    EXPECT_EQ(read(blocks_of({a, b}, base)).value(), bytes_of("first blocksecond"));
    // No input at all gives an empty result here and not an error. A whole file cut at that point
    // fails later, when the cipher looks for padding.
    EXPECT_TRUE(read({}).value().empty());
    // Bytes after the empty block are not read.
    auto trailing = blocks_of({a, {}}, base);
    trailing.push_back(0xFF);
    EXPECT_EQ(read(trailing).value(), a);

    auto changed = blocks_of({a, b, c}, base);
    // The last byte belongs to the third block. The two good blocks before it do not lead to a
    // partial result.
    changed.back() ^= 1;
    EXPECT_EQ(read(changed).error().message(), "Block hash mismatch for block 2");
    auto swapped = blocks_of({b, a}, base);
    // The front block is 32 + 4 + 6 = 42 bytes long. Rotating by that much puts the block tagged
    // for index 1 first, where the reader checks it as index 0.
    std::rotate(swapped.begin(), swapped.begin() + 36 + b.size(), swapped.end());  // block order matters
    EXPECT_EQ(read(swapped).error().message(), "Block hash mismatch for block 0");

    const auto whole = blocks_of({a, b}, base);
    // The cuts fall inside the tag, one byte before the end of the 36-byte head, and on the last
    // data byte. Each is reported as missing bytes, not as a failed tag.
    for (const std::size_t cut : {std::size_t{1}, std::size_t{35}, whole.size() - 1}) {
        const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + cut);
        EXPECT_EQ(read(part).error().message(), "unexpected end of file") << cut;
    }
    auto huge_length = blocks_of({a}, base);
    // The length follows the 32-byte tag. It is held against the bytes that remain before the tag
    // is judged, so this oversized length reads as a short stream and not as a mismatch.
    store_le<std::uint32_t>(std::span(huge_length).subspan(32), 0xFFFFFFFF);
    EXPECT_EQ(read(huge_length).error().message(), "unexpected end of file");
}

TEST(HmacBlockStream, WrittenAsOneBlockAndTheEnd)
{
    SecretKey64 base;
    const auto data = bytes_of("ciphertext");
    const auto stream = kdbx4_write_hmac_block_stream(data, base.span());
    // The writer does not split its input. The closing empty block has index 1 and is tagged like
    // a data block.
    EXPECT_EQ(stream, blocks_of({data, {}}, base));
    // Empty input gives the closing block alone, now with index 0, and not two empty blocks.
    EXPECT_EQ(kdbx4_write_hmac_block_stream({}, base.span()), blocks_of({{}}, base));
}

TEST(Digests, SlicesAndConstantTimeVerify)
{
    const auto joined = sha256_slices({bytes_of("abcdef")});
    // Where the input is cut, and whether a slice is empty, must not show in the digest.
    EXPECT_EQ(sha256_slices({bytes_of("ab"), {}, bytes_of("cdef")}), joined);
    EXPECT_EQ(testing::to_hex(joined.span()), "bef57ec7f53a6d40beb640a780a639c83bc29ac8a9816f1fc6c5c6dcd93c4721");
    EXPECT_EQ(sha512_slices({bytes_of("a"), bytes_of("bc")}), sha512_slices({bytes_of("abc")}));

    SecretKey64 key;
    const auto tag = hmac_sha256_slices(key.span(), {bytes_of("message")});
    EXPECT_TRUE(hmac_sha256_verify({bytes_of("mess"), bytes_of("age")}, key.span(), tag));
    // The first, a middle and the last byte, so a comparison that leaves out either end is caught.
    for (std::size_t i : {0, 15, 31}) {
        auto wrong = tag;
        wrong[i] ^= 1;
        EXPECT_FALSE(hmac_sha256_verify({bytes_of("message")}, key.span(), wrong)) << i;
    }
    // All 31 bytes match, yet a tag of the wrong length must be refused, not compared as a prefix.
    EXPECT_FALSE(hmac_sha256_verify({bytes_of("message")}, key.span(), std::span(tag).first(31)));
}

// Lays out an inner header record: one type byte, a 32-bit little-endian length, then the data.
// record(2, {9, 9}) gives 02 02 00 00 00 09 09. Type and data are not checked, so the invalid
// records are built here too.
std::vector<std::uint8_t> record(std::uint8_t type, std::vector<std::uint8_t> data)
{
    std::vector<std::uint8_t> out{type};
    append_le<std::uint32_t>(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(InnerHeader, Reading)
{
    const auto chacha = record(1, {3, 0, 0, 0});
    const auto key = record(2, {9, 9});
    const auto end = record(0, {});
    // Collects oddities the parser accepts: a second key record, a second stream ID with a fifth
    // byte, and an end record that carries data. The XML after the end record is not part of the
    // header.
    const auto payload = joined({chacha, record(2, {1}), key, record(3, {0x01, 'p'}), record(3, {0xFE, 'q'}), record(3, {0x00}),
                                 record(1, {2, 0, 0, 0, 7}), record(0, {5, 5}), bytes_of("<xml/>")});
    const auto inner = kdbx4_parse_inner_header(payload).value();
    EXPECT_EQ(inner.inner_cipher, InnerCipherConfig::Salsa20);  // the later record wins
    EXPECT_EQ(inner.stream_key.view(), "\x09\x09");
    ASSERT_EQ(inner.binaries.size(), 3u);
    EXPECT_TRUE(inner.binaries[0].is_protected);
    EXPECT_FALSE(inner.binaries[1].is_protected);  // only bit 0 counts
    // The flag byte is not part of the body, so the content starts at the record's second data
    // byte, and a record with a flag byte alone is an empty body.
    EXPECT_EQ(inner.binaries[1].bytes()[0], 'q');
    EXPECT_TRUE(inner.binaries[2].bytes().empty());
    // The last six bytes are the XML. The end record's two data bytes count as header, or the XML
    // would seem to start too early.
    EXPECT_EQ(inner.length, payload.size() - 6);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> payload;
        const char* text;
    };
    const auto eof = "Unexpected end of file while parsing inner header";
    // Input that runs out without an end record is an error even when the needed records were
    // read. The cut record claims five bytes and has one, and a binary record needs at least its
    // flag byte. With stream ID and key both missing, the stream ID is named.
    const Case cases[] = {
        {"empty", {}, eof},
        {"no end record", joined({chacha, key}), eof},
        {"record cut", joined({chacha, {2, 5, 0, 0, 0, 1}}), eof},
        {"binary without flags", joined({chacha, key, record(3, {}), end}), eof},
        {"stream id of 3 bytes", joined({record(1, {3, 0, 0}), key, end}), eof},
        {"stream id 1", joined({record(1, {1, 0, 0, 0}), key, end}), "Invalid inner cipher ID: 1"},
        {"stream id 4", joined({record(1, {4, 0, 0, 0}), key, end}), "Invalid inner cipher ID: 4"},
        {"type 4", joined({chacha, record(4, {}), key, end}), "Invalid inner header entry: 4"},
        {"no stream id", joined({key, end}), "Inner header incomplete - missing Inner random stream"},
        {"no key", joined({chacha, end}), "Inner header incomplete - missing Inner random stream key"},
        {"neither", end, "Inner header incomplete - missing Inner random stream"},
    };
    for (const auto& c : cases) {
        auto result = kdbx4_parse_inner_header(c.payload);
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error().message(), c.text) << c.what;
    }
}

TEST(InnerHeader, WrittenRecords)
{
    SecretBytes out;
    const std::vector<std::uint8_t> plain_key{0x42};
    kdbx4_write_inner_header(InnerCipherConfig::Plain, plain_key, {}, out);
    // Reads as 01 04000000 00000000 for the stream ID, 02 01000000 42 for the key and 00 00000000
    // for the end. Writer and reader could share a layout mistake that a round trip would not
    // show; fixed bytes do.
    EXPECT_EQ(testing::to_hex(out.span()), "0104000000000000000201000000420000000000");

    // Emptied so that the offsets and sizes below count from zero.
    out.clear();
    const auto body = bytes_of("abc");
    const InnerHeaderBody bodies[] = {{true, body}, {false, {}}};
    kdbx4_write_inner_header(InnerCipherConfig::ChaCha20, std::vector<std::uint8_t>(32, 1), bodies, out);
    const auto inner = kdbx4_parse_inner_header(out.span()).value();
    EXPECT_EQ(inner.inner_cipher, InnerCipherConfig::ChaCha20);
    EXPECT_EQ(inner.length, out.size());
    // The stream ID record takes 9 bytes and the key record 5 + 32, so the bodies start at 46. The
    // first is 03, length 4 for the flag and "abc", flag 01, then the text; the second is 03,
    // length 1, flag 00.
    EXPECT_EQ(testing::to_hex(out.span().subspan(9 + 5 + 32, 15)), "030400000001616263030100000000");
    EXPECT_EQ(inner.binaries.size(), 2u);
    // The size worked out ahead of writing must match what is written: 9 + 37 + 15 + 5 = 66 bytes.
    EXPECT_EQ(kdbx4_inner_header_size(32, bodies), out.size());
}

// A body of 4 GiB or more has no record length to describe it: the save refuses it (without
// compression nothing else would have) instead of writing a broken file or stopping.
TEST(InnerHeader, BodiesPastTheRecordLength)
{
    // Only the sizes are looked at: the spans stand over one byte.
    const std::uint8_t byte = 0;
    const auto body_of = [&](std::uint64_t size) { return InnerHeaderBody{false, {&byte, static_cast<std::size_t>(size)}}; };
    const InnerHeaderBody fits[] = {body_of(max_inner_binary_size), body_of(1)};
    // The terms are the stream ID record (5 + 4), the key record (5 + 32), the end record (5), and
    // for each body a head of 5 and its flag byte. The flag counts in the 32-bit record length, so
    // the largest body is one byte smaller than the largest length.
    EXPECT_EQ(kdbx4_inner_header_size(32, fits), 5 + 4 + 5 + 32 + 5 + (6 + max_inner_binary_size) + (6 + 1));
    // Cut down to 32 bits, 4 GiB would become 0 and 5 GiB would become 1 GiB, so the limit has to
    // be checked before the size is narrowed.
    for (const std::uint64_t size : {max_inner_binary_size + 1, std::uint64_t{1} << 32, std::uint64_t{5} << 30}) {
        // The oversized body comes second, behind one that fits. The error carries that body's own
        // size, not the sum.
        const InnerHeaderBody too_large[] = {body_of(1), body_of(size)};
        const auto refused = kdbx4_inner_header_size(32, too_large);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), size);
        EXPECT_EQ(DatabaseSaveError::attachment_too_large(refused.error()).message(),
                  "an attachment of " + std::to_string(size) + " bytes is larger than the 4294967294 bytes a KDBX 4 "
                  "file can hold");
    }
}

// Files written by another KDBX program open through the same steps.
class PeerFiles : public ::testing::Test {
protected:
    // The process ID keeps test programs that run at the same time out of each other's directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kdbxmill-peer-" + std::to_string(::getpid()));
    // GTEST_SKIP returns from SetUp, so a skipped test creates no directory and its body does not
    // run.
    void SetUp() override
    {
        if (!testing::find_program("python3"))
            GTEST_SKIP() << "python3 is not installed";
        std::filesystem::create_directories(dir);
    }
    // This runs after a skip too. remove_all on a path that does not exist removes nothing and is
    // not an error.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Binary mode and buffer iterators keep whitespace and line ends as they are. A file that
    // cannot be opened gives an empty vector, so the failure shows up later, at parsing.
    static std::vector<std::uint8_t> slurp(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(PeerFiles, PyKeePassDatabaseWithPasswordAndKeyFile)
{
    const auto keyfile = dir / "key.keyx";
    const auto database = dir / "peer.kdbx";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the script reads it.
    std::ofstream(keyfile) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KeyFile>\n    <Meta>\n        <Version>2.0</Version>\n"
                              "    </Meta>\n    <Key>\n        <Data Hash=\"C4077E51\">\n"
                              "            6044CCC0 4D33DD36 06B9F34E B26BAA2E\n"
                              "            5D2FE7A9 409481EE 10A19783 E81DDF0B\n        </Data>\n    </Key>\n</KeyFile>\n";
    // The paths are passed as arguments, so they need no quoting inside the script. The password
    // is spelled out there, so test_password must hold the same text. A script that fails, for
    // instance at the import, shows in the exit code, with its error output as the message.
    const auto run = testing::run_process(
        {"/usr/bin/python3", "-c",
         "import sys, pykeepass\n"
         "kp = pykeepass.create_database(sys.argv[1], password='pw', keyfile=sys.argv[2])\n"
         "kp.add_entry(kp.root_group, 'title', 'user', 'secret-password')\n"
         "kp.save()\n",
         database.string(), keyfile.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    DatabaseKey key = password_key(test_password);
    // The key file goes in as raw bytes; the key is taken out of its XML during unlocking.
    key.keyfile = SecretBytes(slurp(keyfile));
    const auto file = slurp(database);
    auto opened = read_container(file, key);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    // The text must begin exactly at the root element, so a wrong inner header length would show
    // here as bytes missing or left over in front.
    EXPECT_EQ(opened->document.rfind("<KeePassFile>", 0), 0u) << opened->document.substr(0, 40);
    EXPECT_NE(opened->document.find("<Value>title</Value>"), std::string::npos);
    // The password alone must fail, which proves that the key file takes part in the key.
    EXPECT_EQ(read_container(file, password_key(test_password)).error(), "Incorrect key");
}

TEST_F(PeerFiles, PyKeePassReadsOurContainer)
{
    for (const auto cipher : {OuterCipherConfig::AES256, OuterCipherConfig::ChaCha20}) {
        testing::ContainerRecipe recipe;
        recipe.config = config_with(cipher, Argon2KdfConfig{Variant::ID, 64 * 1024, 2, 2, 0x13});
        recipe.config.inner_cipher = InnerCipherConfig::ChaCha20;
        // A real document and not filler, because pykeepass parses it and looks up the root
        // group's name.
        recipe.document =
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><KeePassFile><Meta><Generator>kdbxmill</Generator>"
            "</Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>Our Root</Name></Group></Root></KeePassFile>";
        const auto path = dir / "ours.kdbx";
        const auto file = write_container(recipe, password_key(test_password));
        // Both ciphers use the same path. Opening for output empties the file of the round before,
        // and the stream closes at the end of the statement, ahead of the script.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        const auto run = testing::run_process(
            {"/usr/bin/python3", "-c",
             "import sys, pykeepass\nkp = pykeepass.PyKeePass(sys.argv[1], password='pw')\nprint(kp.root_group.name)\n",
             path.string()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // The newline comes from print. The name arrives intact when the other program agrees with
        // the header, key derivation, block stream, cipher and inner header written here.
        EXPECT_EQ(run.out, "Our Root\n") << static_cast<int>(cipher);
    }
}

}  // namespace
}  // namespace kdbxmill
