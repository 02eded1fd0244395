#include "format/kdbx3/outer_header.hpp"

#include <optional>

#include "util/byte_cursor.hpp"
#include "format/crypto/outer_cipher_id.hpp"

namespace kdbxmill {

namespace {

using Kind = Kdbx3OuterHeaderError::Kind;
using Cursor = ByteCursor<Kdbx3OuterHeaderError>;

enum Field : std::uint8_t {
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

constexpr std::size_t fields_start = 12;

// The fields read so far; the end field checks which are absent.
struct Fields {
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

const Kdbx3OuterHeaderError eof = Kdbx3OuterHeaderError::of(Kind::UnexpectedEof);

// A number in the first bytes of the data; further bytes are ignored.
template <class T>
Result<T, Kdbx3OuterHeaderError> leading(std::span<const std::uint8_t> data)
{
    Cursor cursor(data, eof);
    return cursor.read<T>();
}

Result<OuterCipherConfig, Kdbx3OuterHeaderError> read_cipher(std::span<const std::uint8_t> data)
{
    if (const auto cipher = outer_cipher_from_id(data))
        return *cipher;
    auto error = Kdbx3OuterHeaderError::of(Kind::InvalidOuterCipherId);
    error.bytes.assign(data.begin(), data.end());
    return fail(std::move(error));
}

Result<CompressionConfig, Kdbx3OuterHeaderError> read_compression(std::span<const std::uint8_t> data)
{
    const auto flag = TRY(leading<std::uint32_t>(data));
    if (flag > 1)
        return fail(Kdbx3OuterHeaderError::of(Kind::InvalidCompression, flag));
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
        return fail(Kdbx3OuterHeaderError::of(Kind::InvalidInnerCipherId, id));
    }
}

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> data)
{
    return {data.begin(), data.end()};
}

Result<void, Kdbx3OuterHeaderError> read_field(const TlvRecord& field, Fields& fields)
{
    const auto data = field.data;
    switch (field.type) {
    case Comment:
        break;
    case CipherId:
        fields.cipher = TRY(read_cipher(data));
        break;
    case Compression:
        fields.compression = TRY(read_compression(data));
        break;
    case MasterSeed:
        fields.master_seed = bytes_of(data);
        break;
    case TransformSeed:
        fields.transform_seed = bytes_of(data);
        break;
    case TransformRounds:
        fields.transform_rounds = TRY(leading<std::uint64_t>(data));
        break;
    case EncryptionIv:
        fields.encryption_iv = bytes_of(data);
        break;
    case ProtectedStreamKey:
        fields.protected_stream_key = SecretBytes(data);
        break;
    case StreamStartBytes:
        fields.stream_start_bytes = bytes_of(data);
        break;
    case InnerRandomStreamId:
        fields.inner_cipher = TRY(read_inner_cipher(data));
        break;
    default:
        return fail(Kdbx3OuterHeaderError::of(Kind::InvalidEntryType, field.type));
    }
    return {};
}

Kdbx3OuterHeaderError missing(const char* field)
{
    auto error = Kdbx3OuterHeaderError::of(Kind::Incomplete);
    error.field = field;
    return error;
}

Kdbx3OuterHeaderError wrong_length(const char* field, std::size_t length)
{
    auto error = Kdbx3OuterHeaderError::of(Kind::InvalidLength, static_cast<std::uint32_t>(length));
    error.field = field;
    return error;
}

// Every KDBX 3.1 writer gives a 32-byte master seed, 32 start bytes and a stream key. Fewer start
// bytes would check the key against less (against nothing when there are none), and an empty
// stream key keys the protected values by nothing: such files are damaged or made to mislead.
Result<void, Kdbx3OuterHeaderError> check_lengths(const Fields& fields)
{
    constexpr std::size_t seed_length = 32;
    if (fields.master_seed->size() != seed_length)
        return fail(wrong_length("master seed", fields.master_seed->size()));
    if (fields.stream_start_bytes->size() != seed_length)
        return fail(wrong_length("stream start bytes", fields.stream_start_bytes->size()));
    if (fields.protected_stream_key->empty())
        return fail(wrong_length("protected stream key", 0));
    return {};
}

// The first absent field in this order is the one reported, then the first of the wrong length.
Result<Kdbx3OuterHeader, Kdbx3OuterHeaderError> complete(Fields& fields, std::size_t length)
{
    if (!fields.cipher)
        return fail(missing("Outer Cipher ID"));
    if (!fields.compression)
        return fail(missing("Compression ID"));
    if (!fields.master_seed)
        return fail(missing("Master seed"));
    if (!fields.transform_seed)
        return fail(missing("Transform seed"));
    if (!fields.transform_rounds)
        return fail(missing("Number of transformation rounds"));
    if (!fields.encryption_iv)
        return fail(missing("Outer cipher IV"));
    if (!fields.protected_stream_key)
        return fail(missing("Protected stream key"));
    if (!fields.stream_start_bytes)
        return fail(missing("Stream start bytes"));
    if (!fields.inner_cipher)
        return fail(missing("Inner cipher ID"));
    TRY(check_lengths(fields));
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
    if (file.size() <= fields_start)
        return fail(eof);
    Cursor cursor(file, eof, fields_start);
    Fields fields;
    while (!cursor.at_end()) {
        const auto field = TRY(read_tlv_record<std::uint16_t>(cursor));
        if (field.type == End)
            return complete(fields, cursor.position());
        TRY(read_field(field, fields));
    }
    return fail(eof);
}

}  // namespace kdbxmill
