/*
 * Parses the unencrypted header of a KDBX 3.1 file into a Kdbx3OuterHeader.
 * kdbx3_parse_outer_header steps past the fixed start and walks type-length-value records, passing
 * them to read_kdbx3_field, which converts the data and stores it in Kdbx3HeaderFields. The end
 * field hands that collection to complete_kdbx3_header, which first requires all nine values, then
 * checks lengths, and moves the values into the result. Fields may thus come in any order, but a
 * header without an end field is refused.
 */
#include "format/kdbx3/outer_header.hpp"

#include <optional>

#include "util/byte_cursor.hpp"
#include "format/crypto/outer_cipher_id.hpp"

namespace kdbxmill {

namespace {

using Kdbx3HeaderKind = Kdbx3OuterHeaderError::Kind;
using Kdbx3HeaderCursor = ByteCursor<Kdbx3OuterHeaderError>;

// The field types are named like the types they hold (Compression), so they have a namespace of
// their own.
namespace kdbx3_field {
// These numbers are the type bytes stored in the file, so they must not be renumbered.
enum : std::uint8_t {
    End = 0,
    Comment = 1,
    CipherId = 2,
    Compression = 3,
    MasterSeed = 4,
    TransformSeed = 5,
    TransformRounds = 6,
    EncryptionIv = 7,
    ProtectedStreamKey = 8,
    StreamStartBytes = 9,
    InnerRandomStreamId = 10,
};
}  // namespace kdbx3_field

constexpr std::size_t fields_start = 12;

// The fields read so far; the end field checks which are absent.
struct Kdbx3HeaderFields {
    // An optional tells an absent field from one that is present but empty. A field that occurs
    // twice overwrites its earlier value.
    std::optional<OuterCipherConfig> cipher;
    std::optional<CompressionConfig> compression;
    std::optional<std::vector<std::uint8_t>> master_seed;
    std::optional<std::vector<std::uint8_t>> transform_seed;
    std::optional<std::uint64_t> transform_rounds;
    std::optional<std::vector<std::uint8_t>> encryption_iv;
    std::optional<SecretBytes> protected_stream_key;
    std::optional<std::vector<std::uint8_t>> stream_start_bytes;
    std::optional<InnerCipherConfig> inner_cipher;
};

const Kdbx3OuterHeaderError kdbx3_header_eof = Kdbx3OuterHeaderError::of(Kdbx3HeaderKind::UnexpectedEof);

// A number in the first bytes of the data; further bytes are ignored.
template <class T>
Result<T, Kdbx3OuterHeaderError> leading(std::span<const std::uint8_t> data)
{
    // For a u32, five bytes give the number in the first four, while three bytes give an
    // end-of-file error even if the file itself goes on.
    Kdbx3HeaderCursor cursor(data, kdbx3_header_eof);
    return cursor.read<T>();
}

Result<OuterCipherConfig, Kdbx3OuterHeaderError> read_kdbx3_cipher(std::span<const std::uint8_t> data)
{
    if (const auto cipher = outer_cipher_from_id(data))
        return *cipher;
    auto error = Kdbx3OuterHeaderError::of(Kdbx3HeaderKind::InvalidOuterCipherId);
    error.bytes.assign(data.begin(), data.end());
    return fail(std::move(error));
}

Result<CompressionConfig, Kdbx3OuterHeaderError> read_kdbx3_compression(std::span<const std::uint8_t> data)
{
    const auto flag = TRY(leading<std::uint32_t>(data));
    // The range check has to precede the cast, which relies on CompressionConfig's values being
    // the file's own numbers 0 and 1.
    if (flag > 1)
        return fail(Kdbx3OuterHeaderError::of(Kdbx3HeaderKind::InvalidCompression, flag));
    return static_cast<CompressionConfig>(flag);
}

// 1 (ArcFour) is refused with the unknown numbers.
Result<InnerCipherConfig, Kdbx3OuterHeaderError> read_inner_cipher(std::span<const std::uint8_t> data)
{
    const auto id = TRY(leading<std::uint32_t>(data));
    switch (id) {
    case 0:
        return InnerCipherConfig::Plain;
    case 2:
        return InnerCipherConfig::Salsa20;
    case 3:
        return InnerCipherConfig::ChaCha20;
    default:
        return fail(Kdbx3OuterHeaderError::of(Kdbx3HeaderKind::InvalidInnerCipherId, id));
    }
}

std::vector<std::uint8_t> field_bytes(std::span<const std::uint8_t> data)
{
    return {data.begin(), data.end()};
}

// Converts and stores one field other than the end field, which the caller handles first; passed
// here, it would be refused as an unknown type. A failed conversion leaves that field's earlier
// value in place, but the caller then gives up the whole header.
Result<void, Kdbx3OuterHeaderError> read_kdbx3_field(const TlvRecord& field, Kdbx3HeaderFields& fields)
{
    const auto data = field.data;
    switch (field.type) {
    case kdbx3_field::Comment:
        break;
    case kdbx3_field::CipherId:
        fields.cipher = TRY(read_kdbx3_cipher(data));
        break;
    case kdbx3_field::Compression:
        fields.compression = TRY(read_kdbx3_compression(data));
        break;
    case kdbx3_field::MasterSeed:
        fields.master_seed = field_bytes(data);
        break;
    case kdbx3_field::TransformSeed:
        fields.transform_seed = field_bytes(data);
        break;
    case kdbx3_field::TransformRounds:
        fields.transform_rounds = TRY(leading<std::uint64_t>(data));
        break;
    case kdbx3_field::EncryptionIv:
        fields.encryption_iv = field_bytes(data);
        break;
    case kdbx3_field::ProtectedStreamKey:
        // The one field kept in a SecretBytes, as it keys the protected values.
        fields.protected_stream_key = SecretBytes(data);
        break;
    case kdbx3_field::StreamStartBytes:
        fields.stream_start_bytes = field_bytes(data);
        break;
    case kdbx3_field::InnerRandomStreamId:
        fields.inner_cipher = TRY(read_inner_cipher(data));
        break;
    // Unknown types are an error and are not skipped: type 11 ends the parse with number 11.
    default:
        return fail(Kdbx3OuterHeaderError::of(Kdbx3HeaderKind::InvalidEntryType, field.type));
    }
    return {};
}

Kdbx3OuterHeaderError missing_kdbx3_field(const char* field)
{
    auto error = Kdbx3OuterHeaderError::of(Kdbx3HeaderKind::Incomplete);
    error.field = field;
    return error;
}

Kdbx3OuterHeaderError wrong_length(const char* field, std::size_t length)
{
    // A field's length is a 16-bit number in this format, so the narrowing loses nothing.
    auto error = Kdbx3OuterHeaderError::of(Kdbx3HeaderKind::InvalidLength, static_cast<std::uint32_t>(length));
    error.field = field;
    return error;
}

// Every KDBX 3.1 writer gives a 32-byte master seed, 32 start bytes and a stream key. Fewer start
// bytes would check the key against less (against nothing when there are none), and an empty
// stream key keys the protected values by nothing: such files are damaged or made to mislead.
Result<void, Kdbx3OuterHeaderError> check_lengths(const Kdbx3HeaderFields& fields)
{
    constexpr std::size_t seed_length = 32;
    // The optionals are dereferenced without a test, so the fields must all be present;
    // complete_kdbx3_header calls this after its own checks.
    if (fields.master_seed->size() != seed_length)
        return fail(wrong_length("master seed", fields.master_seed->size()));
    if (fields.stream_start_bytes->size() != seed_length)
        return fail(wrong_length("stream start bytes", fields.stream_start_bytes->size()));
    if (fields.protected_stream_key->empty())
        return fail(wrong_length("protected stream key", 0));
    return {};
}

// The first absent field in this order is the one reported, then the first of the wrong length.
Result<Kdbx3OuterHeader, Kdbx3OuterHeaderError> complete_kdbx3_header(Kdbx3HeaderFields& fields, std::size_t length)
{
    if (!fields.cipher)
        return fail(missing_kdbx3_field("Outer Cipher ID"));
    if (!fields.compression)
        return fail(missing_kdbx3_field("Compression ID"));
    if (!fields.master_seed)
        return fail(missing_kdbx3_field("Master seed"));
    if (!fields.transform_seed)
        return fail(missing_kdbx3_field("Transform seed"));
    if (!fields.transform_rounds)
        return fail(missing_kdbx3_field("Number of transformation rounds"));
    if (!fields.encryption_iv)
        return fail(missing_kdbx3_field("Outer cipher IV"));
    if (!fields.protected_stream_key)
        return fail(missing_kdbx3_field("Protected stream key"));
    if (!fields.stream_start_bytes)
        return fail(missing_kdbx3_field("Stream start bytes"));
    if (!fields.inner_cipher)
        return fail(missing_kdbx3_field("Inner cipher ID"));
    // Lengths are judged once nothing is absent: a 16-byte master seed in a header that also lacks
    // the inner cipher is reported as the missing inner cipher.
    TRY(check_lengths(fields));
    // The values are matched by position. Moving takes the buffers out of fields, so it cannot
    // serve to build a second header.
    return Kdbx3OuterHeader{*fields.cipher,
                            *fields.compression,
                            std::move(*fields.master_seed),
                            std::move(*fields.transform_seed),
                            *fields.transform_rounds,
                            std::move(*fields.encryption_iv),
                            std::move(*fields.protected_stream_key),
                            std::move(*fields.stream_start_bytes),
                            *fields.inner_cipher,
                            length};
}

}  // namespace

Result<Kdbx3OuterHeader, Kdbx3OuterHeaderError> kdbx3_parse_outer_header(std::span<const std::uint8_t> file)
{
    // A file of exactly 12 bytes is refused too, having no room for a field. The test also makes
    // the start offset given to the cursor valid.
    if (file.size() <= fields_start)
        return fail(kdbx3_header_eof);
    Kdbx3HeaderCursor cursor(file, kdbx3_header_eof, fields_start);
    Kdbx3HeaderFields fields;
    while (!cursor.at_end()) {
        const auto field = TRY(read_tlv_record<std::uint16_t>(cursor));
        // Whatever data the end field carries has been read by now, so the position handed on as
        // the header's length lies just behind it.
        if (field.type == kdbx3_field::End)
            return complete_kdbx3_header(fields, cursor.position());
        TRY(read_kdbx3_field(field, fields));
    }
    // Reached when the records run out exactly at the end of the file without an end field; a
    // record cut short fails earlier, in read_tlv_record.
    return fail(kdbx3_header_eof);
}

}  // namespace kdbxmill
