/*
 * Reads and writes the KDBX 4 outer header, a run of typed records after a 12-byte signature and
 * version. Parsing gathers the records into optional fields and checks for the required ones only
 * at the end record, so their order in the file is free and a repeated record replaces the earlier
 * one. Faults inside the nested dictionaries are wrapped in the header's own error. The length
 * recorded at the end tells the unlock step where the header hash begins. Writing appends to the
 * caller's vector, and the signature has to go in before the records.
 */
#include "format/kdbx4/outer_header.hpp"

#include <array>

#include "util/byte_cursor.hpp"
#include "format/file_signatures.hpp"
#include "format/kdbx4/kdf_parameters.hpp"
#include "format/kdbx4/variant_dictionary_codec.hpp"
#include "format/crypto/outer_cipher_id.hpp"

namespace kdbxmill {

namespace {

using Kdbx4HeaderKind = Kdbx4OuterHeaderError::Kind;
using Kdbx4HeaderCursor = ByteCursor<Kdbx4OuterHeaderError>;

// The record types are named like the types they hold (Compression), so they have a namespace of
// their own.
namespace outer_record {
// Unscoped with a one-byte base, so the names compare directly with a record's type and can be
// written without a cast. A type not listed, such as 5 or 8, is refused by read_outer_record.
enum : std::uint8_t {
    End = 0,
    Comment = 1,
    CipherId = 2,
    Compression = 3,
    MasterSeed = 4,
    OuterIv = 7,
    KdfParametersRecord = 11,
    PublicCustomData = 12,
};
}  // namespace outer_record

// Two signatures of 4 bytes and two version numbers of 2, as write_file_signature lays them out.
constexpr std::size_t records_start = 12;

// The records read so far; absent fields are what the end record checks.
struct Kdbx4HeaderFields {
    std::optional<OuterCipherConfig> cipher;
    std::optional<CompressionConfig> compression;
    std::optional<std::vector<std::uint8_t>> master_seed;
    std::optional<std::vector<std::uint8_t>> outer_iv;
    std::optional<KdfParameters> kdf;
    // The one field that may stay absent without an error.
    std::optional<VariantDictionary> public_custom_data;
};

Kdbx4OuterHeaderError with_bytes(Kdbx4HeaderKind kind, std::span<const std::uint8_t> bytes)
{
    auto error = Kdbx4OuterHeaderError::of(kind);
    // Copied, so the error stays valid after the file's buffer is gone.
    error.bytes.assign(bytes.begin(), bytes.end());
    return error;
}

Kdbx4OuterHeaderError with_number(Kdbx4HeaderKind kind, std::uint32_t number)
{
    auto error = Kdbx4OuterHeaderError::of(kind);
    error.number = number;
    return error;
}

Result<OuterCipherConfig, Kdbx4OuterHeaderError> read_cipher(std::span<const std::uint8_t> data)
{
    if (const auto cipher = outer_cipher_from_id(data))
        return *cipher;
    return fail(with_bytes(Kdbx4HeaderKind::InvalidOuterCipherId, data));
}

Result<CompressionConfig, Kdbx4OuterHeaderError> read_compression(std::span<const std::uint8_t> data)
{
    // Fewer than four bytes of data end in the UnexpectedEof given here, even if the file itself
    // goes on.
    Kdbx4HeaderCursor cursor(data, Kdbx4OuterHeaderError::of(Kdbx4HeaderKind::UnexpectedEof));
    const auto flag = TRY(cursor.read<std::uint32_t>());  // further bytes ignored
    // Only 0 and 1 pass, which is what makes the cast below valid. The enum's values are the
    // stored numbers, and the writer casts them back, so renumbering the enum would change the
    // file format.
    if (flag > 1)
        return fail(with_number(Kdbx4HeaderKind::InvalidCompression, flag));
    return static_cast<CompressionConfig>(flag);
}

// Serves two record types; wrap tells the reader of the error which of them held the malformed
// dictionary.
Result<VariantDictionary, Kdbx4OuterHeaderError> read_dictionary(std::span<const std::uint8_t> data,
                                                                 Kdbx4HeaderKind wrap)
{
    return TRY_WITH(variant_dictionary_parse(data), [&](VariantDictionaryError error) {
        auto outer = Kdbx4OuterHeaderError::of(wrap);
        outer.dictionary = std::move(error);
        return outer;
    });
}

// Two stages with an error kind each: KdfParameters when the bytes are no valid dictionary, Kdf
// when the dictionary parses but its entries are missing, unknown or over a limit.
Result<KdfParameters, Kdbx4OuterHeaderError> read_kdf(std::span<const std::uint8_t> data)
{
    const auto dictionary = TRY(read_dictionary(data, Kdbx4HeaderKind::KdfParameters));
    return TRY_WITH(kdf_parameters_from_dictionary(dictionary), [](KdfConfigError error) {
        auto outer = Kdbx4OuterHeaderError::of(Kdbx4HeaderKind::Kdf);
        outer.kdf = std::move(error);
        return outer;
    });
}

// The end record is handled by the caller before this is reached; here it would fall to the
// default and be refused as an invalid type.
Result<void, Kdbx4OuterHeaderError> read_outer_record(const TlvRecord& record, Kdbx4HeaderFields& fields)
{
    const auto data = record.data;
    switch (record.type) {
    case outer_record::Comment:
        return {};
    case outer_record::CipherId:
        fields.cipher = TRY(read_cipher(data));
        return {};
    case outer_record::Compression:
        fields.compression = TRY(read_compression(data));
        return {};
    case outer_record::MasterSeed:
        fields.master_seed.emplace(data.begin(), data.end());
        return {};
    case outer_record::OuterIv:
        fields.outer_iv.emplace(data.begin(), data.end());
        return {};
    case outer_record::KdfParametersRecord:
        fields.kdf = TRY(read_kdf(data));
        return {};
    case outer_record::PublicCustomData:
        fields.public_custom_data = TRY(read_dictionary(data, Kdbx4HeaderKind::PublicCustomData));
        return {};
    default:
        return fail(with_number(Kdbx4HeaderKind::InvalidEntryType, record.type));
    }
}

// Runs once, at the end record. The tests go in a fixed order, so a header lacking both cipher and
// IV reports the cipher. The vectors are moved out of fields, which must not be used afterwards.
Result<Kdbx4OuterHeader, Kdbx4OuterHeaderError> complete_kdbx4_header(Kdbx4HeaderFields& fields, std::size_t length)
{
    auto missing = [](const char* field) {
        auto error = Kdbx4OuterHeaderError::of(Kdbx4HeaderKind::Incomplete);
        error.field = field;
        return fail(error);
    };
    if (!fields.cipher)
        return missing("Outer Cipher ID");
    if (!fields.compression)
        return missing("Compression ID");
    if (!fields.master_seed)
        return missing("Master seed");
    if (!fields.outer_iv)
        return missing("Outer IV");
    // The seed comes with the parameters, so only a missing dictionary can lack it.
    if (!fields.kdf)
        return missing("Key Derivation Function Parameters");
    // Filled by position, so the order must follow the struct. The master seed and the outer IV
    // have the same type, and swapping them would still compile.
    return Kdbx4OuterHeader{*fields.cipher,
                            *fields.compression,
                            std::move(*fields.master_seed),
                            std::move(*fields.outer_iv),
                            fields.kdf->kdf,
                            std::move(fields.kdf->seed),
                            std::move(fields.public_custom_data),
                            length};
}

}  // namespace

Result<Kdbx4OuterHeader, Kdbx4OuterHeaderError> kdbx4_parse_outer_header(std::span<const std::uint8_t> file)
{
    const auto eof = Kdbx4OuterHeaderError::of(Kdbx4HeaderKind::UnexpectedEof);
    // A file of exactly 12 bytes holds no record and fails here too; past this test the cursor
    // starts inside the file.
    if (file.size() <= records_start)
        return fail(eof);
    Kdbx4HeaderCursor cursor(file, eof, records_start);
    Kdbx4HeaderFields fields;
    while (!cursor.at_end()) {
        const auto record = TRY(read_tlv_record(cursor));
        // The cursor already stands behind the end record, so the length includes it, as the
        // header hash and HMAC must. What follows in the file is not looked at here.
        if (record.type == outer_record::End)
            return complete_kdbx4_header(fields, cursor.position());
        TRY(read_outer_record(record, fields));
    }
    // Whole records that stop at the end of the file without an end record still count as
    // truncated.
    return fail(eof);
}

void write_file_signature(std::vector<std::uint8_t>& out)
{
    append_le<std::uint32_t>(out, file_signature::first);
    append_le<std::uint32_t>(out, file_signature::kdbx);
    // Minor before major: in little-endian order the four version bytes are 01 00 04 00.
    append_le<std::uint16_t>(out, 1);
    append_le<std::uint16_t>(out, 4);
}

void kdbx4_write_outer_header(OuterCipherConfig outer_cipher, CompressionConfig compression,
                              std::span<const std::uint8_t> outer_iv, std::span<const std::uint8_t> master_seed,
                              const KdfConfig& kdf, std::span<const std::uint8_t> kdf_seed,
                              const std::optional<VariantDictionary>& public_custom_data,
                              std::vector<std::uint8_t>& out)
{
    append_tlv_record(out, outer_record::CipherId, outer_cipher_id(outer_cipher));
    std::array<std::uint8_t, 4> flag{};
    // Stored as a full 32-bit number because read_compression reads four bytes.
    store_le<std::uint32_t>(flag, static_cast<std::uint32_t>(compression));
    append_tlv_record(out, outer_record::Compression, flag);
    append_tlv_record(out, outer_record::OuterIv, outer_iv);
    append_tlv_record(out, outer_record::MasterSeed, master_seed);
    std::vector<std::uint8_t> dictionary;
    // Serialised into a buffer of its own, so that the record is appended with its complete data.
    // No limit is checked here; the save has done that before it builds the header.
    variant_dictionary_write(kdf_parameters_dictionary(kdf, kdf_seed), dictionary);
    append_tlv_record(out, outer_record::KdfParametersRecord, dictionary);
    if (public_custom_data) {
        // The buffer is reused, and without this the bytes of the KDF dictionary could run into
        // the custom data record.
        dictionary.clear();
        variant_dictionary_write(*public_custom_data, dictionary);
        append_tlv_record(out, outer_record::PublicCustomData, dictionary);
    }
    // Carries no data, but is required: the parser succeeds only on meeting it.
    append_tlv_record(out, outer_record::End, {});
}

}  // namespace kdbxmill
