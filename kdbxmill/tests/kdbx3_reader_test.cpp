/*
 * Checks how KDBX 3 files are read, from the outer header to the opened database, with files built
 * in memory. Tests take a recipe's field list, alter it and serialize it for the header parser
 * alone, or have write_kdbx3_file or seal_kdbx3 produce a whole encrypted file for opening. Errors
 * are compared as text, which also shows which stage refused the file: header, key derivation,
 * start bytes, blocks, gzip or XML. Success has a word of its own in the same comparisons:
 * header_error gives "read" and open_error gives "opened".
 */
#include <gtest/gtest.h>

#include "format/crypto/cipher.hpp"
#include "format/crypto/digest.hpp"
#include "format/kdbx3/hashed_block_stream.hpp"
#include "format/kdbx3/outer_header.hpp"
#include "format/database_file.hpp"
#include "format/crypto/outer_cipher_id.hpp"
#include "support/bytes.hpp"
#include "support/kdbx3_file.hpp"
#include "support/kdbx4_container.hpp"
#include "support/model_invariants.hpp"
#include "support/tree_outline.hpp"
#include "support/test_constants.hpp"
#include "util/base64.hpp"
#include "util/endian.hpp"

namespace kdbxmill {
namespace {

using testing::bytes_of;
using testing::kdbx3_blocks;
using testing::kdbx3_fields;
using testing::kdbx3_header;
using testing::kdbx3_start_bytes;
using testing::Kdbx3Field;
using testing::Kdbx3FileRecipe;
using testing::open_error;
using testing::password_key;
using testing::seal_kdbx3;
using testing::test_password;
using testing::write_kdbx3_file;

// Drops the fields with the listed IDs and keeps the rest in order. The list comes in by value, so
// the caller's fields stay whole and one base list can serve a whole table of cases. An ID that is
// not present changes nothing.
std::vector<Kdbx3Field> without(std::vector<Kdbx3Field> fields, std::initializer_list<std::uint8_t> ids)
{
    std::erase_if(fields, [&](const Kdbx3Field& f) { return std::find(ids.begin(), ids.end(), f.id) != ids.end(); });
    return fields;
}

// Appends the extra field behind the existing ones and does not remove an earlier field with the
// same ID. The parser lets the later field count, so the appended one takes effect although the
// recipe's own is still in the header.
std::vector<Kdbx3Field> with(std::vector<Kdbx3Field> fields, Kdbx3Field extra)
{
    fields.push_back(std::move(extra));
    return fields;
}

// Needs no key and no payload, so a table row costs no key derivation. The fixed word for success
// lets accepted and refused headers stand in one table and be compared in the same way.
std::string header_error(const std::vector<std::uint8_t>& file)
{
    const auto header = kdbx3_parse_outer_header(file);
    return header ? std::string("read") : header.error().message();
}

// One group with one entry titled "first", which tree_outline renders as Root[first]. At roughly
// 250 bytes it fills three data blocks when the block size is 100.
const std::string minimal_document =
    "<KeePassFile><Meta><Generator>test</Generator></Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID>"
    "<Name>Root</Name><Entry><UUID>EREREREREREREREREREREQ==</UUID><String><Key>Title</Key><Value>first</Value>"
    "</String></Entry></Group></Root></KeePassFile>";

TEST(Kdbx3OuterHeader, ReadsTheFields)
{
    const Kdbx3FileRecipe recipe;
    auto fields = kdbx3_fields(recipe);
    // Field 1 is a comment. The parser passes over its text, but its bytes still count toward
    // header_length.
    fields.insert(fields.begin(), Kdbx3Field{1, bytes_of("a comment")});
    const auto file = kdbx3_header(fields);
    const Kdbx3OuterHeader header = kdbx3_parse_outer_header(file).value();
    EXPECT_EQ(header.outer_cipher, OuterCipherConfig::AES256);
    EXPECT_EQ(header.compression, CompressionConfig::GZip);
    EXPECT_EQ(header.master_seed.size(), 32u);
    EXPECT_EQ(header.transform_seed[0], 0x30);
    EXPECT_EQ(header.transform_rounds, 16u);
    EXPECT_EQ(header.encryption_iv.size(), 16u);
    EXPECT_EQ(header.protected_stream_key.size(), 32u);
    EXPECT_EQ(header.stream_start_bytes, kdbx3_start_bytes());
    EXPECT_EQ(header.inner_cipher, InnerCipherConfig::Salsa20);
    // The buffer holds nothing but the header, end field included, so the reported length has to
    // reach its very end.
    EXPECT_EQ(header.header_length, file.size());
}

TEST(Kdbx3OuterHeader, LaterFieldsReplaceEarlierOnesAndExtraBytesAreIgnored)
{
    auto fields = kdbx3_fields(Kdbx3FileRecipe{});
    const auto twofish = outer_cipher_id(OuterCipherConfig::Twofish);
    fields.push_back({2, std::vector<std::uint8_t>(twofish.begin(), twofish.end())});
    // The count does not fit in 32 bits, so all eight bytes must be used: the low four alone would
    // give 1410065408.
    fields.push_back({6, testing::hex("00E40B5402000000 FFFF")});  // 10^10, then two ignored bytes
    // Little-endian 3 selects ChaCha20. The fifth byte lies past the 32-bit value and is dropped.
    fields.push_back({10, testing::hex("03000000 01")});
    fields.push_back({9, std::vector<std::uint8_t>(32, 0x99)});
    const auto header = kdbx3_parse_outer_header(kdbx3_header(fields)).value();
    EXPECT_EQ(header.outer_cipher, OuterCipherConfig::Twofish);
    EXPECT_EQ(header.transform_rounds, 10000000000u);
    EXPECT_EQ(header.inner_cipher, InnerCipherConfig::ChaCha20);
    EXPECT_EQ(header.stream_start_bytes, std::vector<std::uint8_t>(32, 0x99));
}

// Fields no writer gives at these lengths: start bytes that check the key against nothing, a
// stream key that keys nothing. A later field of the right length makes the header whole again.
TEST(Kdbx3OuterHeader, FieldsOfTheWrongLength)
{
    const auto fields = kdbx3_fields(Kdbx3FileRecipe{});
    const std::vector<std::uint8_t> right(32, 0x42);
    struct Case {
        const char* name;
        std::vector<Kdbx3Field> fields;
        const char* error;
    };
    // The master seed must be exactly 32 bytes, tried on both sides with 31 and 33, while a stream
    // key may be short as long as it is not empty. The rows with two additions show that the
    // length is judged on the final value: an empty seed followed by one of 32 bytes reads.
    const std::vector<Case> cases = {
        {"empty master seed", with(fields, {4, {}}), "Invalid master seed length: 0"},
        {"master seed of 1 byte", with(fields, {4, {7}}), "Invalid master seed length: 1"},
        {"master seed of 31 bytes", with(fields, {4, std::vector<std::uint8_t>(31, 7)}), "Invalid master seed length: 31"},
        {"master seed of 33 bytes", with(fields, {4, std::vector<std::uint8_t>(33, 7)}), "Invalid master seed length: 33"},
        {"no start bytes", with(fields, {9, {}}), "Invalid stream start bytes length: 0"},
        {"1 start byte", with(fields, {9, {7}}), "Invalid stream start bytes length: 1"},
        {"empty stream key", with(fields, {8, {}}), "Invalid protected stream key length: 0"},
        {"a short stream key", with(fields, {8, {7}}), "read"},
        {"empty seed made right", with(with(fields, {4, {}}), {4, right}), "read"},
        {"empty start bytes made right", with(with(fields, {9, {}}), {9, right}), "read"},
        // A missing field is named before one of the wrong length.
        {"empty seed, no stream key", without(with(fields, {4, {}}), {8}), "Outer header is missing Protected stream key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(header_error(kdbx3_header(c.fields)), c.error) << c.name;
    // Whole files are refused with the header's text before any key work.
    const std::pair<std::uint8_t, const char*> emptied[] = {
        {4, "Invalid master seed length: 0"},
        {8, "Invalid protected stream key length: 0"},
        {9, "Invalid stream start bytes length: 0"},
    };
    // One good file supplies the encrypted payload for the three variants in the loop.
    const auto sealed = write_kdbx3_file(Kdbx3FileRecipe{}, password_key(test_password));
    const std::size_t original = kdbx3_header(fields).size();
    for (const auto& [id, error] : emptied) {
        auto file = kdbx3_header(with(fields, {id, {}}));
        // An empty field lengthens the header by three bytes, one for the ID and two for its
        // length. The payload therefore has to be taken from the old header's length onward, not
        // from the new one's.
        file.insert(file.end(), sealed.begin() + static_cast<std::ptrdiff_t>(original), sealed.end());
        EXPECT_EQ(open_error(file), error) << int{id};
    }
}

TEST(Kdbx3OuterHeader, FieldErrors)
{
    const auto fields = kdbx3_fields(Kdbx3FileRecipe{});
    struct Case {
        const char* name;
        std::vector<Kdbx3Field> fields;
        const char* error;
    };
    // Numbers are read from the front of a field: rounds need eight bytes, compression and inner
    // ID four. Too few bytes count as a premature end, while an unknown value is named, as
    // 02000000 is named compression 2. A cipher ID of the wrong length is shown whole as a byte
    // list. When several fields are missing one is named: with seed and start bytes both gone, it
    // is the seed.
    const std::vector<Case> cases = {
        {"field 11", with(fields, {11, {}}), "Encountered invalid outer header entry with type 11"},
        {"field 255", with(fields, {255, {}}), "Encountered invalid outer header entry with type 255"},
        {"rounds of 4 bytes", with(fields, {6, testing::hex("01000000")}), "Unexpected end of file while reading outer header"},
        {"compression of 3 bytes", with(fields, {3, testing::hex("000000")}), "Unexpected end of file while reading outer header"},
        {"inner ID of 2 bytes", with(fields, {10, testing::hex("0200")}), "Unexpected end of file while reading outer header"},
        {"compression 2", with(fields, {3, testing::hex("02000000")}), "Invalid compression algorithm: 2"},
        {"inner ID 1", with(fields, {10, testing::hex("01000000")}), "Invalid inner cipher ID: 1"},
        {"inner ID 4", with(fields, {10, testing::hex("04000000")}), "Invalid inner cipher ID: 4"},
        {"short cipher ID", with(fields, {2, testing::hex("01020304")}), "Invalid outer cipher ID: [1, 2, 3, 4]"},
        {"empty cipher ID", with(fields, {2, {}}), "Invalid outer cipher ID: []"},
        {"no start bytes", without(fields, {9}), "Outer header is missing Stream start bytes"},
        {"no master seed nor start bytes", without(fields, {4, 9}), "Outer header is missing Master seed"},
        {"no cipher", without(fields, {2}), "Outer header is missing Outer Cipher ID"},
        {"no compression", without(fields, {3}), "Outer header is missing Compression ID"},
        {"no transform seed", without(fields, {5}), "Outer header is missing Transform seed"},
        {"no rounds", without(fields, {6}), "Outer header is missing Number of transformation rounds"},
        {"no IV", without(fields, {7}), "Outer header is missing Outer cipher IV"},
        {"no stream key", without(fields, {8}), "Outer header is missing Protected stream key"},
        {"no inner ID", without(fields, {10}), "Outer header is missing Inner cipher ID"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(header_error(kdbx3_header(c.fields)), c.error) << c.name;
}

TEST(Kdbx3OuterHeader, CutShort)
{
    const auto file = kdbx3_header(kdbx3_fields(Kdbx3FileRecipe{}));
    // The end field takes seven bytes: one for the ID, two for the length and four of data.
    // Cutting there leaves the other fields whole. Of the sizes below, 12 covers the two
    // signatures and the version, and 13 and 14 stop after the first and second byte of a
    // three-byte field head.
    const std::size_t end_field = file.size() - 7;
    // Nothing after the signatures; inside a field head; inside field data; no end field.
    for (const std::size_t size : {std::size_t{12}, std::size_t{13}, std::size_t{14}, std::size_t{20}, end_field})
        EXPECT_EQ(header_error({file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)}),
                  "Unexpected end of file while reading outer header")
            << size;
    // The end field's own length is checked against what remains.
    EXPECT_EQ(header_error({file.begin(), file.end() - 1}), "Unexpected end of file while reading outer header");
}

TEST(Kdbx3Reader, EveryCipherCompressionAndInnerStream)
{
    // Runs from 0 to 17 over the 18 combinations and spreads the settings that are not crossed
    // with the others: minor version 0 to 2, 10 to 27 rounds, blocks of 1 to 290 bytes.
    int n = 0;
    for (const auto outer : {OuterCipherConfig::AES256, OuterCipherConfig::Twofish, OuterCipherConfig::ChaCha20}) {
        for (const auto compression : {CompressionConfig::None, CompressionConfig::GZip}) {
            for (const auto inner : {InnerCipherConfig::Plain, InnerCipherConfig::Salsa20, InnerCipherConfig::ChaCha20}) {
                Kdbx3FileRecipe recipe;
                recipe.outer_cipher = outer;
                recipe.compression = compression;
                recipe.inner_cipher = inner;
                recipe.minor = static_cast<std::uint16_t>(n % 3);
                recipe.rounds = 10 + n;
                recipe.document = minimal_document;
                recipe.block_size = 1 + n * 17;  // one to many blocks
                // Raised before the checks, so failure messages number the cases from 1 while the
                // recipe used the value counted from 0.
                ++n;
                auto opened = Database::parse(write_kdbx3_file(recipe, password_key(test_password)), password_key(test_password), kdbxmill::system_clock());
                ASSERT_TRUE(opened.has_value()) << opened.error().message() << " in case " << n;
                EXPECT_EQ(testing::tree_outline(*opened), "Root[first]");
                EXPECT_TRUE(model_invariants_hold(*opened));
                // The config is compared as a whole, so a setting the reader leaves at a wrong
                // default fails here too. Public custom data is cleared because a KDBX 3 file is
                // expected to open with none.
                DatabaseConfig expected;
                expected.version = DatabaseVersion::kdb3(recipe.minor);
                expected.outer_cipher = outer;
                expected.compression = compression;
                expected.inner_cipher = inner;
                expected.kdf = AesKdfConfig{recipe.rounds};
                expected.public_custom_data.reset();
                EXPECT_EQ(opened->config, expected) << n;
            }
        }
    }
}

// A document whose protected values and Meta binary a writer with the file's inner stream made.
std::string protected_document(InnerCipherConfig inner)
{
    // The stream keeps running state: a call to protect takes up the keystream where the last one
    // stopped. A reader has to decrypt in document order to stay in step, so the Meta binary,
    // which comes first in the document, is encrypted first. Its 17 bytes put the start of
    // "hunter2" at keystream offset 17.
    auto stream = inner_cipher_from_config(inner, testing::kdbx3_stream_key());
    const auto protect = [&](std::string_view text) { return base64_encode(stream->encrypt(bytes_of(text))->span()); };
    const std::string binary = protect("secret attachment");
    // Both values are made in separate statements before the text is joined. Calls placed inside
    // the joining expression could run in either order and put the keystream out of step.
    const std::string password = protect("hunter2");
    return "<KeePassFile><Meta><Binaries><Binary ID=\"0\" Protected=\"True\">" + binary +
           "</Binary></Binaries></Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>Root</Name><Entry>"
           "<UUID>EREREREREREREREREREREQ==</UUID><String><Key>Title</Key><Value>e</Value></String><String><Key>Password"
           "</Key><Value Protected=\"True\">" +
           password + "</Value></String><Binary><Key>file.txt</Key><Value Ref=\"0\"/></Binary></Entry></Group></Root>"
                      "</KeePassFile>";
}

// If the reader skipped the Meta binary, or took it after the entries, the password would come out
// garbled as well, so the checks on the two values support each other.
TEST(Kdbx3Reader, ProtectedValuesAndMetaBinariesThroughTheInnerStream)
{
    for (const auto inner : {InnerCipherConfig::Salsa20, InnerCipherConfig::ChaCha20}) {
        Kdbx3FileRecipe recipe;
        recipe.inner_cipher = inner;
        recipe.document = protected_document(inner);
        auto opened = Database::parse(write_kdbx3_file(recipe, password_key(test_password)), password_key(test_password), kdbxmill::system_clock());
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        const EntryRef entry = testing::entry_titled(*opened, "e");
        EXPECT_EQ(entry->get("Password"), "hunter2");
        EXPECT_TRUE(entry->fields.at("Password").is_protected());
        // The entry holds a key into the database's attachment table, not the bytes themselves.
        // Ref 0 in the document ties it to the Meta binary with ID 0.
        const auto bytes = opened->attachments.at(entry->attachments.at("file.txt")).data.bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "secret attachment");
    }
}

// No MAC covers a KDBX 3.1 header: a changed stream key would garble every protected value (and
// a save would make that permanent). The document's HeaderHash tells; older files have none.
TEST(Kdbx3Reader, HeaderHashInMeta)
{
    // Builds a file whose Meta carries the given hash text. The word "right" is a placeholder for
    // the header's true digest in base64; other text goes in as it is, even when empty.
    const auto file_with_hash = [](InnerCipherConfig inner, std::string hash) {
        Kdbx3FileRecipe recipe;
        recipe.inner_cipher = inner;
        // Serialized from the same recipe and minor version as the file, so these bytes equal the
        // header write_kdbx3_file puts out. The document is not part of the header, so adding the
        // hash to it does not change what the hash covers.
        const auto header = kdbx3_header(kdbx3_fields(recipe), recipe.minor);
        if (hash == "right")
            hash = base64_encode(sha256_slices({std::span(header)}).span());
        recipe.document = protected_document(inner);
        const std::string meta = "<Meta>";
        // The hash goes in front of Binaries. It is not a protected value and takes no keystream,
        // so the values after it stay in step.
        recipe.document.insert(recipe.document.find(meta) + meta.size(), "<HeaderHash>" + hash + "</HeaderHash>");
        return write_kdbx3_file(recipe, password_key(test_password));
    };
    const std::string damaged = "the file's header does not match the hash stored in it: the file is damaged";
    for (const auto inner : {InnerCipherConfig::Salsa20, InnerCipherConfig::ChaCha20}) {
        auto file = file_with_hash(inner, "right");
        EXPECT_EQ(open_error(file), "opened");
        // One bit of the stream key flipped: the payload still decrypts, the values would not.
        const auto key = testing::kdbx3_stream_key();
        // The stream key stands unencrypted in the header, so it can be found by its bytes without
        // knowing the field's offset.
        const auto at = std::search(file.begin(), file.end(), key.begin(), key.end());
        ASSERT_NE(at, file.end());
        *at ^= 1;
        EXPECT_EQ(open_error(file), damaged);

        // First valid base64 of the right size with the wrong digest, then text that is not
        // base64. Both count as damage, so an unreadable hash is not treated like a missing one.
        EXPECT_EQ(open_error(file_with_hash(inner, base64_encode(std::vector<std::uint8_t>(32, 7)))), damaged);
        EXPECT_EQ(open_error(file_with_hash(inner, "not base64")), damaged);
        EXPECT_EQ(open_error(file_with_hash(inner, "")), "opened");  // blank: no hash given
    }
}

TEST(Kdbx3Reader, WrongKey)
{
    // ChaCha20 has no padding, so there the start bytes at the head of the payload must tell. The
    // message is the same for all three ciphers.
    for (const auto outer : {OuterCipherConfig::AES256, OuterCipherConfig::Twofish, OuterCipherConfig::ChaCha20}) {
        Kdbx3FileRecipe recipe;
        recipe.outer_cipher = outer;
        const auto file = write_kdbx3_file(recipe, password_key(test_password));
        // No MAC covers the payload: with AES-256 or Twofish the padding tells the key is wrong.
        EXPECT_EQ(open_error(file, password_key("wrong")), "Incorrect key");
        // Code that reacts to a wrong key can ask the error for it instead of comparing text.
        EXPECT_TRUE(Database::parse(file, password_key("wrong"), kdbxmill::system_clock()).error().is_incorrect_key());
        // A key with no parts is told apart from a wrong one.
        EXPECT_EQ(open_error(file, DatabaseKey()), "The key contains no components");
    }
}

// Joins the plaintext that gets encrypted: start bytes first, then the hashed blocks. Neither part
// is checked, so short or damaged ones can be passed in.
std::vector<std::uint8_t> payload_of(std::span<const std::uint8_t> start, std::span<const std::uint8_t> blocks)
{
    std::vector<std::uint8_t> payload(start.begin(), start.end());
    payload.insert(payload.end(), blocks.begin(), blocks.end());
    return payload;
}

// Encrypts the payload with the right key under an intact header, so a refusal is due to the
// payload. Compression is off because the blocks hold bare XML, which would otherwise fail at
// inflating.
std::string sealed_error(std::span<const std::uint8_t> payload)
{
    Kdbx3FileRecipe recipe;
    recipe.compression = CompressionConfig::None;
    return open_error(seal_kdbx3(recipe, password_key(test_password), payload));
}

TEST(Kdbx3Reader, StreamStartBytes)
{
    auto other_start = kdbx3_start_bytes();
    // The last byte is changed, so comparing just a prefix would not notice.
    other_start[31] ^= 1;
    const auto blocks = kdbx3_blocks(bytes_of(minimal_document), 64);
    EXPECT_EQ(sealed_error(payload_of(kdbx3_start_bytes(), blocks)), "opened");
    EXPECT_EQ(sealed_error(payload_of(other_start, blocks)), "Incorrect key");
    const auto start = kdbx3_start_bytes();
    // All 31 bytes match, and the result is a cut file, not a wrong key.
    EXPECT_EQ(sealed_error(std::span(start).first(31)), "Unexpected end of file");
}

TEST(Kdbx3Reader, PayloadLengths)
{
    const auto start = kdbx3_start_bytes();
    // No data gives the end block alone: a 4-byte index, a 32-byte hash and a 4-byte length.
    const auto end_block = kdbx3_blocks({}, 64);
    ASSERT_EQ(end_block.size(), 40u);
    // A cut of 0 leaves the start bytes with no block behind them, which does not pass for an
    // empty document. 36 loses the whole length and 37 to 39 a part of it.
    for (const std::size_t cut : {0u, 36u, 37u, 38u, 39u})  // payloads of 32 and 68 to 71 bytes
        EXPECT_EQ(sealed_error(payload_of(start, std::span(end_block).first(cut))), "Unexpected end of file") << cut;
    // 72 bytes: an empty document, which the XML reader refuses.
    const auto empty = sealed_error(payload_of(start, end_block));
    // rfind from position 0 tests for a prefix. The text after it is the XML reader's and is left
    // open.
    EXPECT_EQ(empty.rfind("Error parsing XML inside KDBX: ", 0), 0u) << empty;
}

TEST(Kdbx3Reader, HashedBlocks)
{
    const auto start = kdbx3_start_bytes();
    const auto document = bytes_of(minimal_document);
    // In each block the index is at offset 0, the hash at 4, the length at 36 and the data at 40,
    // so with 100 bytes of data the second block begins at 140.
    auto blocks = kdbx3_blocks(document, 100);
    // Stored indexes are not checked.
    store_le<std::uint32_t>(blocks, 7);
    EXPECT_EQ(sealed_error(payload_of(start, blocks)), "opened");

    // The copies keep the stored index 7 in the first block, so the 0 in the message comes from
    // the reader's own count.
    auto damaged_first = blocks;
    damaged_first[40] ^= 1;
    EXPECT_EQ(sealed_error(payload_of(start, damaged_first)), "block hash mismatch at block index 0");
    auto damaged_second = blocks;
    // Offset 180 passes the first block and the second block's head and hits the second block's
    // first data byte.
    damaged_second[40 + 100 + 40] ^= 1;
    EXPECT_EQ(sealed_error(payload_of(start, damaged_second)), "block hash mismatch at block index 1");
    // The end block's hash is not checked.
    auto end_hash = blocks;
    // Ten bytes from the end is offset 30 of the 40-byte end block, which lies inside its hash.
    end_hash[end_hash.size() - 10] ^= 1;
    EXPECT_EQ(sealed_error(payload_of(start, end_hash)), "opened");
    // Data blocks without the end block; a block longer than what remains.
    EXPECT_EQ(sealed_error(payload_of(start, std::span(blocks).first(blocks.size() - 40))), "Unexpected end of file");
    auto too_long = blocks;
    // This is the first block's length. Adding the 40-byte head to it in 32 bits would wrap to 24
    // and seem to fit, so it has to be held against the bytes that remain.
    store_le<std::uint32_t>(std::span(too_long).subspan(36), 0xFFFFFFF0);
    EXPECT_EQ(sealed_error(payload_of(start, too_long)), "Unexpected end of file");
}

TEST(Kdbx3Reader, FailuresAfterTheHeader)
{
    const std::vector<std::uint8_t> junk(64, 0x33);
    const auto fields = kdbx3_fields(Kdbx3FileRecipe{});
    const auto header_then_junk = [&](std::vector<Kdbx3Field> f) {
        auto file = kdbx3_header(f);
        file.insert(file.end(), junk.begin(), junk.end());
        return file;
    };
    // The header parser accepts a transform seed of 16 bytes. Key derivation uses it as an AES-256
    // key, which takes 32, and refuses it.
    EXPECT_EQ(open_error(header_then_junk(with(fields, {5, std::vector<std::uint8_t>(16)}))), "Invalid Length");
    const auto chacha = outer_cipher_id(OuterCipherConfig::ChaCha20);
    // The recipe's 16-byte IV suits AES and Twofish, but ChaCha20 takes a 12-byte nonce. The
    // header parser does not compare the two fields, so the cipher reports it.
    EXPECT_EQ(open_error(header_then_junk(with(fields, {2, std::vector<std::uint8_t>(chacha.begin(), chacha.end())}))), "Invalid Length");
    EXPECT_EQ(open_error(header_then_junk(with(fields, {11, {}}))), "Encountered invalid outer header entry with type 11");

    // Blocks that do not inflate.
    Kdbx3FileRecipe gzip;
    // The block hashes are right and the default recipe declares gzip, so the data gets as far as
    // the inflater.
    const auto not_gzip = payload_of(kdbx3_start_bytes(), kdbx3_blocks(bytes_of("not gzip at all"), 64));
    EXPECT_EQ(open_error(seal_kdbx3(gzip, password_key(test_password), not_gzip)), "invalid gzip header");

    // A document that reads but does not convert.
    Kdbx3FileRecipe recipe;
    recipe.document = "<KeePassFile><Meta/><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>R</Name><Entry><UUID>EREREREREREREREREREREQ=="
                    "</UUID><String><Key>Password</Key><Value Protected=\"True\">!!</Value></String></Entry></Group></Root>"
                    "</KeePassFile>";
    // The XML is well formed, but "!!" is not base64, so the failure comes when the protected
    // value is decoded.
    const auto message = open_error(write_kdbx3_file(recipe, password_key(test_password)));
    EXPECT_EQ(message.rfind("Error unprotecting entry: ", 0), 0u) << message;
}

}  // namespace
}  // namespace kdbxmill
