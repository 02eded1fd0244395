#pragma once
// The pooled data that `Meta` carries: `CustomIcons` (read and written) and the attachment pool
// of version 3.1 files, `Binaries` (read only: saved files carry attachments in the inner
// header).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/types/database.hpp"
#include "format/crypto/cipher.hpp"
#include "format/xml_db/record.hpp"
#include "format/xml_db/timestamp.hpp"
#include "format/xml_db/xml_value_error.hpp"

namespace kdbxmill::xml_db {

struct Icon {
    Uuid uuid;
    std::optional<std::string> name;
    std::optional<XmlTimestamp> last_modification_time;
    std::vector<std::uint8_t> data;
};

struct CustomIcons {
    std::vector<Icon> icons;
};

struct Binary {
    std::string content;  // base64 of the stored bytes, after compression and protection
    std::uint64_t id = 0;
    std::optional<bool> compressed;
    std::optional<bool> is_protected;
};

struct Binaries {
    std::vector<Binary> binaries;
};

extern const Record<Icon> icon_record;
extern const Record<CustomIcons> custom_icons_record;
extern const Record<Binary> binary_record;
extern const Record<Binaries> binaries_record;

// The pool from the icons in document order: a later icon with the same id replaces the earlier
// one. Users are registered once the tree is read.
CustomIconPool custom_icons_from_xml(std::optional<CustomIcons>&& read);
// One icon per pooled icon, in the pool's order; times in the KDBX 4 form.
CustomIcons custom_icons_to_xml(const CustomIconPool& pool);
// The whole `CustomIcons` element, an empty one for no icons.
void write_custom_icons(XmlWriter& out, const CustomIcons& icons);

// Each binary in document order: base64-decoded, decrypted through the inner stream when
// protected, inflated when compressed, then stored under its id, replacing what the id held.
// Every intermediate buffer is wiped, and each binary's text released once decoded. The
// binaries inflate to no more than `inflation_allowance` bytes together, which they use up.
Result<void, XmlValueError> binaries_into_pool(Binaries&& read, AttachmentPool& pool, Cipher& inner_cipher,
                                               std::uint64_t& inflation_allowance);

// The same in two steps, for a reader that takes the inner stream's bytes for the binaries before
// the tree's but learns its inflation allowance only once the whole payload is inflated.
struct DecodedBinary {
    std::uint64_t id = 0;
    bool is_protected = false;
    bool compressed = false;
    SecretBytes bytes;  // decoded and decrypted, still compressed when `compressed`
};
struct DecodedBinaries {
    std::vector<DecodedBinary> binaries;  // those before the fault, when one stopped the decoding
    std::optional<XmlValueError> fault;
};
// Decodes and decrypts each binary in document order, up to the first that fails.
DecodedBinaries decode_binaries(Binaries&& read, Cipher& inner_cipher);
// Then inflates them in order and stores them as binaries_into_pool does; a fault of inflation
// comes before the decoding's, which stands after every binary decoded.
Result<void, XmlValueError> decoded_binaries_into_pool(DecodedBinaries&& decoded, AttachmentPool& pool,
                                                       std::uint64_t& inflation_allowance);

}  // namespace kdbxmill::xml_db
