/*
 * Moves custom icons and the binaries of Meta between their XML records and the pools. Icons are
 * converted in both directions in one step. Binaries are only read, in two stages: decode_binaries
 * undoes base64 and encryption in document order, and decoded_binaries_into_pool inflates the
 * results and stores them. A fault of the first stage is carried along to the second, so that
 * faults surface in document order.
 */
#include "format/xml_db/pools.hpp"

#include "format/compression/compression.hpp"
#include "format/xml_db/kinds.hpp"

namespace kdbxmill::xml_db {

namespace {

const Field icon_fields[] = {
    required_field<&Icon::uuid, kind::uuid>("UUID"),
    field<&Icon::name, kind::optional_text>("Name").absent_as(""),
    field<&Icon::last_modification_time, kind::optional_timestamp_strict>("LastModificationTime"),
    required_field<&Icon::data, kind::bytes>("Data"),
};

const Field custom_icons_fields[] = {
    run_field<&CustomIcons::icons, kind::record<icon_record>>("Icon"),
};

const Field binary_fields[] = {
    content_field<&Binary::content, kind::text>(),
    required_attribute_field<&Binary::id, kind::reference_number>("@ID"),
    attribute_field<&Binary::compressed, kind::optional_boolean>("@Compressed"),
    attribute_field<&Binary::is_protected, kind::optional_boolean>("@Protected"),
};

const Field binaries_fields[] = {
    run_field<&Binaries::binaries, kind::record<binary_record>>("Binary"),
};

// The bytes a binary holds once decoded and decrypted; each buffer on the way is a secret buffer
// and so wiped when it is replaced.
Result<SecretBytes, XmlValueError> decoded_bytes(Binary& binary, Cipher& inner_cipher)
{
    SecretBytes bytes = TRY_WITH(base64_decode_secret(binary.content), to_value_error);
    // The swap frees the base64 text at once, where clear() could keep its capacity; a large
    // binary is then not held in both forms until the record goes away.
    std::string().swap(binary.content);
    // Only protected binaries draw on the inner stream. Decrypting another one, or skipping one of
    // these, would shift the stream for every value after it.
    if (binary.is_protected.value_or(false))
        bytes = TRY_WITH(inner_cipher.decrypt(bytes.span()), to_value_error);
    return bytes;
}

}  // namespace

const Record<Icon> icon_record{"Icon", icon_fields};
const Record<CustomIcons> custom_icons_record{"CustomIcons", custom_icons_fields};
const Record<Binary> binary_record{"Binary", binary_fields};
const Record<Binaries> binaries_record{"Binaries", binaries_fields};

// A missing element gives an empty pool, and of two icons with one UUID the later one stays.
CustomIconPool custom_icons_from_xml(std::optional<CustomIcons>&& read)
{
    CustomIconPool pool;
    if (!read)
        return pool;
    for (Icon& icon : read->icons) {
        CustomIcon pooled;
        pooled.id = CustomIconId{icon.uuid};
        pooled.data = std::move(icon.data);
        pooled.name = std::move(icon.name);
        pooled.last_modification = instant_of(icon.last_modification_time);
        pool.insert_or_assign(pooled.id, std::move(pooled));
    }
    return pool;
}

CustomIcons custom_icons_to_xml(const CustomIconPool& pool)
{
    CustomIcons written;
    written.icons.reserve(pool.size());
    for (const auto& [id, icon] : pool) {
        // The UUID is taken from the pool's key, not from the icon's own id.
        written.icons.push_back(Icon{id.uuid, icon.name, written_form(icon.last_modification), icon.data});
    }
    return written;
}

void write_custom_icons(XmlWriter& out, const CustomIcons& icons)
{
    custom_icons_record.write(out, "CustomIcons", icons);
}

// Stops at the first fault but keeps the binaries decoded before it. If binary 0 does not inflate
// and binary 1 has bad base64, the caller still reports binary 0.
DecodedBinaries decode_binaries(Binaries&& read, Cipher& inner_cipher)
{
    DecodedBinaries decoded;
    decoded.binaries.reserve(read.binaries.size());
    for (Binary& binary : read.binaries) {
        auto bytes = decoded_bytes(binary, inner_cipher);
        if (!bytes) {
            decoded.fault = std::move(bytes).error();
            break;
        }
        decoded.binaries.push_back(DecodedBinary{binary.id, binary.is_protected.value_or(false),
                                                 binary.compressed.value_or(false), std::move(*bytes)});
    }
    return decoded;
}

// The allowance is shared and counts down: with 1000 bytes left, a first binary inflating to 600
// leaves 400 for the next. Uncompressed binaries cost nothing. On failure the pool keeps what was
// added before.
Result<void, XmlValueError> decoded_binaries_into_pool(DecodedBinaries&& decoded, AttachmentPool& pool,
                                                       std::uint64_t& inflation_allowance)
{
    for (DecodedBinary& binary : decoded.binaries) {
        SecretBytes bytes = std::move(binary.bytes);
        // Empty data is not a gzip stream, so an empty binary marked compressed becomes an empty
        // attachment instead of a fault.
        if (binary.compressed && !bytes.empty()) {
            bytes = TRY_WITH(GZipCompression(inflation_allowance).decompress(bytes.span()), to_value_error);
            // Cannot wrap below zero, since the decompressor was limited to this same allowance.
            inflation_allowance -= bytes.size();
        }
        // Protected bytes keep their secret buffer; plain ones are copied out into an ordinary
        // one.
        AttachmentData data = binary.is_protected ? AttachmentData::make_protected(std::move(bytes))
                                                  : AttachmentData::make_plain({bytes.data(), bytes.data() + bytes.size()});
        pool.insert_or_assign(binary.id, Attachment{std::move(data), {}, binary.id});
    }
    // Raised only now, after the binaries ahead of it have had their chance to fail.
    if (decoded.fault)
        return fail(std::move(*decoded.fault));
    return {};
}

Result<void, XmlValueError> binaries_into_pool(Binaries&& read, AttachmentPool& pool, Cipher& inner_cipher,
                                               std::uint64_t& inflation_allowance)
{
    return decoded_binaries_into_pool(decode_binaries(std::move(read), inner_cipher), pool, inflation_allowance);
}

}  // namespace kdbxmill::xml_db
