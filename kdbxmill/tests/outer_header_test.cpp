/*
 * Checks the KDBX4 outer header in both directions: the writer's output is parsed back and its
 * record order read off the raw bytes, while hand-built headers probe the parser's errors,
 * tolerances and KDF limits. HeaderBuilder puts type, length and payload records behind a
 * signature, so a test can omit, repeat or damage a single record. The dictionary helpers supply
 * the KDF payload. error_text folds a parse into one string, which lets a table hold expected
 * successes and failures side by side.
 */
#include <gtest/gtest.h>

#include "format/kdbx4/outer_header.hpp"
#include "format/kdbx4/variant_dictionary_codec.hpp"
#include "support/bytes.hpp"
#include "util/endian.hpp"

namespace kdbxmill {
namespace {

using testing::hex;

// Raw bytes in file order. The first fifteen of aes_uuid come back in decimal in RecordErrors,
// where 0x31 reads as 49 and 0xC1 as 193.
const auto aes_uuid = hex("31C1F2E6BF714350BE5805216AFC5AFF");
const auto argon2d_uuid = hex("EF636DDF8C29444B91F7A9A403E30A0C");
const auto aes_kdf_uuid = hex("C9D9F39A628A4460BF740D08C18A4FEA");

// Payload of a compression record: le32(1) gives 01 00 00 00.
std::vector<std::uint8_t> le32(std::uint32_t v)
{
    std::vector<std::uint8_t> out;
    append_le<std::uint32_t>(out, v);
    return out;
}

// Serialises with the production codec, so it can only yield well-formed dictionaries; tests of
// malformed ones pass raw bytes to record() instead.
std::vector<std::uint8_t> dictionary(const VariantDictionary& d)
{
    std::vector<std::uint8_t> out;
    variant_dictionary_write(d, out);
    return out;
}

// The valid baseline that the KDF cases alter one or a few entries at a time. Integer widths
// matter as much as values: M as UInt32 or P as UInt64 is refused as mistyped.
VariantDictionary argon2_dictionary()
{
    return {{"$UUID", VariantValue::bytes(argon2d_uuid)},
            {"M", VariantValue::uint64(1 << 20)},
            {"S", VariantValue::bytes(std::vector<std::uint8_t>(32, 3))},
            {"I", VariantValue::uint64(2)},
            {"P", VariantValue::uint32(2)},
            {"V", VariantValue::uint32(0x13)}};
}

// A file built record by record behind a KDBX 4.1 signature.
struct HeaderBuilder {
    // Starts with the 12 signature bytes, so the first record's type byte sits at offset 12.
    std::vector<std::uint8_t> file = [] {
        std::vector<std::uint8_t> out;
        write_file_signature(out);
        return out;
    }();

    // Appends one type byte, a 32-bit little-endian length and the payload; record(3, le32(1))
    // adds 03, 04 00 00 00, 01 00 00 00. Neither the type nor the data is checked, which is what
    // lets tests write bad records. The returned reference often points at a temporary, so a chain
    // has to copy out .file within the same expression.
    HeaderBuilder& record(std::uint8_t type, const std::vector<std::uint8_t>& data)
    {
        file.push_back(type);
        append_le<std::uint32_t>(file, static_cast<std::uint32_t>(data.size()));
        file.insert(file.end(), data.begin(), data.end());
        return *this;
    }
    HeaderBuilder& cipher() { return record(2, aes_uuid); }
    HeaderBuilder& compression() { return record(3, le32(1)); }
    HeaderBuilder& seed() { return record(4, std::vector<std::uint8_t>(32, 1)); }
    HeaderBuilder& iv() { return record(7, std::vector<std::uint8_t>(16, 2)); }
    HeaderBuilder& kdf(const VariantDictionary& d = argon2_dictionary()) { return record(11, dictionary(d)); }
    // Five zero bytes: type 0 and a length of 0.
    HeaderBuilder& end() { return record(0, {}); }
    // Leaves out the end record as well as the KDF, so callers can still slip further records in
    // before closing the header.
    HeaderBuilder& all_but_kdf() { return cipher().compression().seed().iv(); }
};

// Success becomes the text "parsed", so one string comparison covers accepted and refused files
// alike.
std::string error_text(const std::vector<std::uint8_t>& file)
{
    auto header = kdbx4_parse_outer_header(file);
    return header ? "parsed" : header.error().message();
}

VariantDictionary argon2_with(const char* key, VariantValue value)
{
    // insert_or_assign is needed because the key is already in the baseline; a plain insert would
    // keep the old value.
    auto d = argon2_dictionary();
    d.insert_or_assign(key, std::move(value));
    return d;
}

VariantDictionary aes_with_rounds(std::uint64_t rounds)
{
    return {{"$UUID", VariantValue::bytes(aes_kdf_uuid)},
            {"R", VariantValue::uint64(rounds)},
            {"S", VariantValue::bytes(std::vector<std::uint8_t>(32, 3))}};
}

// Round trip over three ciphers, both compression settings and three KDF variants; every field
// given to the writer must come back equal.
TEST(OuterHeader, WriterOutputReadsBack)
{
    struct Case {
        OuterCipherConfig cipher;
        CompressionConfig compression;
        KdfConfig kdf;
        // An absent dictionary and an empty one are different results, and the cases below cover
        // both: nullopt must not come back as an empty dictionary, nor the reverse.
        std::optional<VariantDictionary> custom;
    };
    const Case cases[] = {
        {OuterCipherConfig::AES256, CompressionConfig::GZip, AesKdfConfig{60000}, std::nullopt},
        {OuterCipherConfig::Twofish, CompressionConfig::None, Argon2KdfConfig{Argon2KdfConfig::Variant::D, 1 << 26, 10, 2, 0x13},
         VariantDictionary{}},
        {OuterCipherConfig::ChaCha20, CompressionConfig::GZip, Argon2KdfConfig{Argon2KdfConfig::Variant::ID, 1 << 20, 3, 4, 0x10},
         VariantDictionary{{"KPXC_x", VariantValue::string("y")}, {"n", VariantValue::int64(-1)}}},
    };
    for (const auto& c : cases) {
        // ChaCha20 takes a 12-byte IV, the other two ciphers 16 bytes. The fill values 9, 8 and 7
        // differ so that a mix-up of IV, master seed and KDF seed would show.
        const std::vector<std::uint8_t> iv(c.cipher == OuterCipherConfig::ChaCha20 ? 12 : 16, 9);
        const std::vector<std::uint8_t> seed(32, 8);
        const std::vector<std::uint8_t> kdf_seed(32, 7);
        std::vector<std::uint8_t> file;
        write_file_signature(file);
        kdbx4_write_outer_header(c.cipher, c.compression, iv, seed, c.kdf, kdf_seed, c.custom, file);
        const auto header = kdbx4_parse_outer_header(file).value();
        EXPECT_EQ(header.outer_cipher, c.cipher);
        EXPECT_EQ(header.compression, c.compression);
        EXPECT_EQ(header.outer_iv, iv);
        EXPECT_EQ(header.master_seed, seed);
        EXPECT_EQ(header.kdf, c.kdf);
        EXPECT_EQ(header.kdf_seed, kdf_seed);
        EXPECT_EQ(header.public_custom_data, c.custom);
        // header_length counts from the start of the file, signature included.
        EXPECT_EQ(header.header_length, file.size());
    }
}

// Pins the exact sequence of records, which the round trip can't see because the parser doesn't
// report their order.
TEST(OuterHeader, WrittenRecordOrder)
{
    std::vector<std::uint8_t> file;
    write_file_signature(file);
    EXPECT_EQ(file, hex("03D9A29A 67FB4BB5 0100 0400"));
    const std::vector<std::uint8_t> iv(12, 0);
    const std::vector<std::uint8_t> seed(32, 0);
    kdbx4_write_outer_header(OuterCipherConfig::ChaCha20, CompressionConfig::None, iv, seed, AesKdfConfig{1}, seed,
                             VariantDictionary{}, file);
    std::vector<std::pair<int, std::uint32_t>> records;
    // Walks the records from just after the signature. The length lies one byte past the type, and
    // each step skips the 5-byte head plus the payload: the 16-byte cipher record at 12 leads to
    // 12 + 5 + 16 = 33.
    for (std::size_t at = 12; at < file.size();) {
        const auto length = load_le<std::uint32_t>(std::span(file).subspan(at + 1));
        records.emplace_back(file[at], length);
        at += 5 + length;
    }
    // The KDF length is copied from the output, so that record's place is pinned but not its size.
    // The empty custom dictionary takes 3 bytes: a two-byte version and the closing null.
    const std::vector<std::pair<int, std::uint32_t>> expected{{2, 16}, {3, 4}, {7, 12}, {4, 32}, {11, records[4].second}, {12, 3}, {0, 0}};
    EXPECT_EQ(records, expected);
}

// Each file has a defect in its framing or in a record's content, or lacks a required record, and
// must give exactly the listed text.
TEST(OuterHeader, RecordErrors)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string text;
    };
    const auto eof = "Unexpected end of file while parsing outer header";
    // Takes the file by value and drops bytes from the end of that copy.
    auto cut = [](std::vector<std::uint8_t> file, std::size_t drop) {
        file.resize(file.size() - drop);
        return file;
    };
    // A compression payload under four bytes gives the same end-of-file text as a truncated file.
    // With both cipher and IV missing, the cipher is the one reported, so the order of the
    // completeness checks is fixed here too. The custom data {0, 1} is used up by the two-byte
    // version, leaving nothing for the closing null.
    const Case cases[] = {
        {"signature only", HeaderBuilder{}.file, eof},
        {"no end record", HeaderBuilder{}.all_but_kdf().kdf().file, eof},
        {"record cut short", cut(HeaderBuilder{}.all_but_kdf().kdf().end().file, 1), eof},
        {"record head cut short", cut(HeaderBuilder{}.cipher().record(0, {}).file, 1), eof},
        {"compression of 3 bytes", HeaderBuilder{}.record(3, {1, 0, 0}).file, eof},
        {"type 5", HeaderBuilder{}.cipher().record(5, {}).file, "Invalid outer header entry: 5"},
        {"type 13", HeaderBuilder{}.record(13, {}).file, "Invalid outer header entry: 13"},
        {"15-byte cipher id", HeaderBuilder{}.record(2, std::vector<std::uint8_t>(aes_uuid.begin(), aes_uuid.end() - 1)).file,
         "Invalid outer cipher ID: [49, 193, 242, 230, 191, 113, 67, 80, 190, 88, 5, 33, 106, 252, 90]"},
        {"compression 2", HeaderBuilder{}.record(3, le32(2)).file, "Invalid compression algorithm: 2"},
        {"no KDF", HeaderBuilder{}.all_but_kdf().end().file, "Outer header incomplete - missing Key Derivation Function Parameters"},
        {"no cipher and no IV", HeaderBuilder{}.compression().seed().kdf().end().file, "Outer header incomplete - missing Outer Cipher ID"},
        {"no compression", HeaderBuilder{}.cipher().seed().iv().kdf().end().file, "Outer header incomplete - missing Compression ID"},
        {"no seed", HeaderBuilder{}.cipher().compression().iv().kdf().end().file, "Outer header incomplete - missing Master seed"},
        {"no IV", HeaderBuilder{}.cipher().compression().seed().kdf().end().file, "Outer header incomplete - missing Outer IV"},
        {"bad custom data", HeaderBuilder{}.all_but_kdf().kdf().record(12, {0, 1}).end().file,
         "error parsing public custom data: VariantDictionary did not end with null byte, when it should"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(c.file), c.text) << c.what;
}

// Input the parser tolerates: a type 1 record is passed over, a master seed of two bytes is taken
// as it is, and compression is read from the first four bytes, so the trailing 9 has no effect.
// The end record may carry a payload, and its bytes count towards header_length.
TEST(OuterHeader, LenientRecords)
{
    auto file = HeaderBuilder{}
                    .record(1, {1, 2, 3})
                    .all_but_kdf()
                    .record(4, {5, 5})
                    .record(3, {0, 0, 0, 0, 9})
                    .kdf()
                    .record(0, {7, 7, 7})
                    .file;
    // Taken before the trailing bytes are added, as this is the length the parser should report.
    const std::size_t length = file.size();
    file.insert(file.end(), 70, 0xEE);  // hash, HMAC and blocks are not the header's business
    const auto header = kdbx4_parse_outer_header(file).value();
    EXPECT_EQ(header.master_seed, (std::vector<std::uint8_t>{5, 5}));  // the later record wins
    EXPECT_EQ(header.compression, CompressionConfig::None);
    EXPECT_EQ(header.header_length, length);
    EXPECT_FALSE(header.public_custom_data.has_value());
}

// Covers the limits, types, required keys and identifiers of the KDF dictionary, and which
// complaint wins when several apply.
TEST(OuterHeader, KdfSettingsAndLimits)
{
    struct Case {
        const char* what;
        VariantDictionary kdf;
        std::string text;
    };
    auto without = [](const char* key) {
        auto d = argon2_dictionary();
        d.erase(key);
        return d;
    };
    // Applies several changes at once, so that two faults compete and the message reveals which
    // check comes first.
    auto over = [](std::initializer_list<std::pair<const char*, VariantValue>> changes) {
        auto d = argon2_dictionary();
        for (const auto& [key, value] : changes)
            d.insert_or_assign(key, value);
        return d;
    };
    // Limits are inclusive: 1073741824 (2^30) for M parses and one more fails. Limits are checked
    // before the version, so P = 100 with V = 1 complains about parallelism. Versions are printed
    // in decimal, hence 18 for 0x12. The rounds limit is 2^32, which no longer fits in 32 bits.
    const Case cases[] = {
        {"memory at the limit", argon2_with("M", VariantValue::uint64(1073741824)), "parsed"},
        {"memory past the limit", argon2_with("M", VariantValue::uint64(1073741825)),
         "KDF memory of 1073741825 is more than the 1073741824 allowed"},
        {"iterations past the limit", argon2_with("I", VariantValue::uint64(1001)), "KDF iterations of 1001 is more than the 1000 allowed"},
        {"parallelism 65", argon2_with("P", VariantValue::uint32(65)), "KDF parallelism of 65 is more than the 64 allowed"},
        {"memory is checked before iterations",
         over({{"M", VariantValue::uint64(1ull << 31)}, {"I", VariantValue::uint64(5000)}, {"V", VariantValue::uint32(1)}}),
         "KDF memory of 2147483648 is more than the 1073741824 allowed"},
        {"limits before the version", over({{"P", VariantValue::uint32(100)}, {"V", VariantValue::uint32(1)}}),
         "KDF parallelism of 100 is more than the 64 allowed"},
        {"version 0x12", argon2_with("V", VariantValue::uint32(0x12)), "Invalid KDF version: 18"},
        {"version 0x10", argon2_with("V", VariantValue::uint32(0x10)), "parsed"},
        {"rounds 2^32", aes_with_rounds(4294967296), "parsed"},
        {"rounds 2^32 + 1", aes_with_rounds(4294967297), "KDF rounds of 4294967297 is more than the 4294967296 allowed"},
        {"P as UInt64", argon2_with("P", VariantValue::uint64(2)), "Mistyped value: P"},
        {"no S", without("S"), "Missing key: S"},
        {"no $UUID", without("$UUID"), "Missing key: $UUID"},
        {"keys fetched in order", over({{"M", VariantValue::uint32(1)}, {"V", VariantValue::uint64(1)}}), "Mistyped value: M"},
        {"empty UUID", argon2_with("$UUID", VariantValue::bytes({})), "Invalid KDF UUID: []"},
        {"unknown UUID", argon2_with("$UUID", VariantValue::bytes(std::vector<std::uint8_t>(16, 1))),
         "Invalid KDF UUID: [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]"},
        {"legacy AES-KDF UUID", [] {
             // A second identifier for AES-KDF, accepted with the same R and S entries.
             auto d = aes_with_rounds(10);
             d.insert_or_assign("$UUID", VariantValue::bytes(hex("7C02BB8279A74AC0927D114A00648238")));
             return d;
         }(),
         "parsed"},
    };
    // The rest of the header is complete and valid, so whatever error appears comes from the
    // dictionary.
    for (const auto& c : cases)
        EXPECT_EQ(error_text(HeaderBuilder{}.all_but_kdf().kdf(c.kdf).end().file), c.text) << c.what;

    // The bytes 01 01 form version 0x0101, which is 257. A dictionary that can't be decoded gets
    // the "error parsing KDF config" prefix, unlike the complaints about single settings above.
    EXPECT_EQ(error_text(HeaderBuilder{}.all_but_kdf().record(11, hex("010100")).end().file),
              "error parsing KDF config: Invalid variant dictionary version: 257");
}

// The UUID selects the Argon2 variant, and the S entry ends up in kdf_seed, apart from the other
// settings.
TEST(OuterHeader, KdfConfigFromDictionary)
{
    const auto header = kdbx4_parse_outer_header(HeaderBuilder{}.all_but_kdf().kdf().end().file).value();
    EXPECT_EQ(header.kdf, KdfConfig(Argon2KdfConfig{Argon2KdfConfig::Variant::D, 1 << 20, 2, 2, 0x13}));
    EXPECT_EQ(header.kdf_seed, std::vector<std::uint8_t>(32, 3));
}

}  // namespace
}  // namespace kdbxmill
