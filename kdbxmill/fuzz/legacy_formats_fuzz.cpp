// Feeds untrusted bytes to the readers of the older formats: the KDBX 3.1 outer header, the
// KDBX 3.1 hashed block stream, the KDB header, and KDB group and entry records as decrypted
// content (the first four bytes give the stated numbers of groups and entries). The first byte
// picks the reader. Whatever is read must hold together: a header read again from its own bytes
// is the same, a block stream written again reads back the same, and a tree built from records
// keeps its shape through a copy and the removal of its groups.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "format/crypto/digest.hpp"
#include "format/kdb/header.hpp"
#include "format/kdb/records.hpp"
#include "format/kdbx3/hashed_block_stream.hpp"
#include "format/kdbx3/outer_header.hpp"
#include "util/endian.hpp"

namespace {

using namespace kdbxmill;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void kdbx3_header(std::span<const std::uint8_t> data)
{
    const auto header = kdbx3_parse_outer_header(data);
    if (!header)
        return;
    check(header->header_length <= data.size());
    const auto again = kdbx3_parse_outer_header(data.first(header->header_length));
    check(again.has_value() && again->outer_cipher == header->outer_cipher &&
          again->compression == header->compression && again->master_seed == header->master_seed &&
          again->transform_seed == header->transform_seed && again->transform_rounds == header->transform_rounds &&
          again->encryption_iv == header->encryption_iv &&
          again->protected_stream_key == header->protected_stream_key &&
          again->stream_start_bytes == header->stream_start_bytes && again->inner_cipher == header->inner_cipher &&
          again->header_length == header->header_length);
}

// The 32 start bytes, the data in one block (when not empty), the end block.
std::vector<std::uint8_t> one_block_stream(std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> out(32, 0);
    if (!data.empty()) {
        append_le<std::uint32_t>(out, 0);
        const SecretKey32 hash = sha256_slices({data});
        out.insert(out.end(), hash.span().begin(), hash.span().end());
        append_le<std::uint32_t>(out, static_cast<std::uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    out.resize(out.size() + 40, 0);
    return out;
}

void kdbx3_blocks(std::span<const std::uint8_t> data)
{
    const auto joined = kdbx3_read_hashed_block_stream(data);
    if (!joined)
        return;
    check(joined->size() <= data.size());
    const auto again = kdbx3_read_hashed_block_stream(one_block_stream(joined->span()));
    check(again.has_value() && *again == *joined);
}

void kdb_header(std::span<const std::uint8_t> data)
{
    const auto header = kdb_parse_header(data);
    check(header.has_value() == (data.size() >= KdbHeader::length));
}

// Parent links and child sets agree, and every group lies within the deepest level read.
void check_tree(const Database& db)
{
    for (const auto& [id, group] : db.groups) {
        std::size_t depth = 0;
        for (auto at = group.parent; at; at = db.groups.at(*at).parent) {
            check(db.groups.contains(*at));
            ++depth;
        }
        check(depth <= kdb_deepest_group_level + 2u);
        if (group.parent)
            check(db.groups.at(*group.parent).groups.contains(id));
    }
    for (const auto& [id, entry] : db.entries) {
        check(db.groups.at(entry.parent).entries.contains(id));
        for (const auto& [name, attachment] : entry.attachments)
            check(db.attachments.contains(attachment));
    }
}

void kdb_records(std::span<const std::uint8_t> data)
{
    if (data.size() < 4)
        return;
    const auto groups = load_le<std::uint16_t>(data);
    const auto entries = load_le<std::uint16_t>(data.subspan(2));
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    KdbCursor cursor(data.subspan(4), DatabaseOpenError::of(DatabaseOpenError::Kind::UnexpectedEof));
    const auto ids = kdb_read_groups(db, groups, cursor);
    if (!ids)
        return;
    check(db.groups.size() == 1u + groups);
    const auto read = kdb_read_entries(db, *ids, entries, cursor);
    if (!read)
        return;
    check(db.entries.size() == entries);
    check_tree(db);
    Database copy = db.clone_deep();
    check(copy == db);
    for (const GroupId child : std::vector<GroupId>(db.root_group()->groups.begin(), db.root_group()->groups.end()))
        copy.remove_group_tree(child);
    check(copy.groups.size() == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> data(bytes + 1, size - 1);
    switch (bytes[0] % 4) {
    case 0:
        kdbx3_header(data);
        break;
    case 1:
        kdbx3_blocks(data);
        break;
    case 2:
        kdb_header(data);
        break;
    case 3:
        kdb_records(data);
        break;
    }
    return 0;
}
