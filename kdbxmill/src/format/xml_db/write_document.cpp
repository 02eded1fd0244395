#include "format/xml_db/write_document.hpp"

#include <algorithm>

#include "format/xml_db/document.hpp"
#include "format/xml_db/entry_parts.hpp"
#include "format/xml_db/tree_to_xml.hpp"

namespace kdbxmill::xml_db {

namespace {

// The pool's ids when they are not already 0 to n-1: each id's position in ascending order.
std::optional<std::unordered_map<AttachmentId, std::uint64_t>> renumbering(const AttachmentPool& pool)
{
    bool dense = true;
    for (AttachmentId id = 0; id < pool.size() && dense; ++id)
        dense = pool.contains(id);
    if (dense)
        return std::nullopt;
    std::vector<AttachmentId> ids;
    ids.reserve(pool.size());
    for (const auto& [id, attachment] : pool)
        ids.push_back(id);
    std::ranges::sort(ids);
    std::unordered_map<AttachmentId, std::uint64_t> positions;
    for (std::size_t i = 0; i < ids.size(); ++i)
        positions.emplace(ids[i], i);
    return positions;
}

}  // namespace

std::vector<const AttachmentData*> binaries_in_order(const AttachmentPool& pool)
{
    std::vector<const Attachment*> sorted;
    sorted.reserve(pool.size());
    for (const auto& [id, attachment] : pool)
        sorted.push_back(&attachment);
    std::ranges::sort(sorted, {}, &Attachment::id);
    std::vector<const AttachmentData*> binaries;
    binaries.reserve(sorted.size());
    for (const Attachment* attachment : sorted)
        binaries.push_back(&attachment->data);
    return binaries;
}

namespace {

std::optional<DeletedObjectsElement> deleted_objects_to_xml(const kdbxmill::DeletedObjects& deleted)
{
    if (deleted.empty())
        return std::nullopt;
    DeletedObjectsElement out;
    out.objects.reserve(deleted.size());
    for (const auto& [id, time] : deleted)
        out.objects.push_back({id, written_form(time)});
    return out;
}

// The document element around Meta, the tree and the deletion records; the tree is written in
// its place as the records around it are.
Result<void, XmlDumpError> write_document(const Database& db, const TreeWriteContext& context, XmlWriter& out)
{
    KeePassFile file;
    file.meta = meta_to_xml(db.meta, db.custom_icons);
    file.root.deleted_objects = deleted_objects_to_xml(db.deleted_objects);
    Result<void, XmlDumpError> tree;
    keepass_file_record.write_streaming(out, "KeePassFile", file, "Root", [&] {
        root_record.write_streaming(out, "Root", file.root, "Group", [&] { tree = write_group_tree(out, db, context); });
    });
    TRY(std::move(tree));
    if (out.max_record_depth() > record_depth_limit)
        return fail(XmlDumpError::of(XmlDumpError::Kind::TooDeep));
    return {};
}

}  // namespace

// The entries go to other threads where they can (format/xml_db/entry_parts.hpp), which a
// document in memory has no use for: its caller writes it whole before anything else.
Result<void, XmlDumpError> xml_write_document(const Database& db, Cipher& inner_cipher, XmlSink& sink)
{
    const auto positions = renumbering(db.attachments);
    TreeWriteContext context{inner_cipher, positions ? &*positions : nullptr};
    const std::unique_ptr<EntryParts> parts = EntryParts::make(sink, db, context);
    context.parts = parts.get();
    XmlWriter out(parts ? static_cast<XmlSink&>(*parts) : sink);
    TRY(write_document(db, context, out));
    auto finished = std::move(out).finish_to_sink();
    if (parts)
        TRY(parts->finish());
    TRY_WITH(std::move(finished), XmlDumpError::xml);
    return {};
}

Result<XmlDump, XmlDumpError> xml_write_document(const Database& db, Cipher& inner_cipher, SecretBytes prefix)
{
    const auto positions = renumbering(db.attachments);
    const TreeWriteContext context{inner_cipher, positions ? &*positions : nullptr};
    XmlWriter out(std::move(prefix));
    TRY(write_document(db, context, out));
    std::vector<SecretBytes> pieces = TRY_WITH(std::move(out).finish_in_pieces(), XmlDumpError::xml);
    return XmlDump{std::move(pieces), binaries_in_order(db.attachments)};
}

std::size_t XmlDump::size() const
{
    std::size_t total = 0;
    for (const SecretBytes& piece : pieces)
        total += piece.size();
    return total;
}

SecretBytes XmlDump::joined() &&
{
    return join_secret_pieces(std::move(pieces));
}

}  // namespace kdbxmill::xml_db
