/*
 * Reads the document into records and builds the database from them. The conversion depends on its
 * order: pools and Meta first, then the tree that refers to the pools, then the users of pooled
 * items. The protected values share one cipher stream, so moving a step that decrypts would garble
 * the ones after it.
 */
#include "format/xml_db/parse_document.hpp"

#include "format/xml_db/document.hpp"
#include "format/xml_db/tree_from_xml.hpp"

namespace kdbxmill::xml_db {

Result<KeePassFile, XmlReadError> xml_read_document(std::string_view xml)
{
    return keepass_file_record.read_document(xml);
}

Result<KeePassFile, XmlReadError> xml_read_document(PayloadReader& xml)
{
    XmlPullReader events(xml);
    return keepass_file_record.read_document(events);
}

Result<Database, XmlValueError> xml_document_to_database(KeePassFile&& file, std::vector<AttachmentData> inner_binaries,
                                                         Cipher& inner_cipher, std::uint64_t inflation_allowance)
{
    Database db(DatabaseConfig{}, GroupId{file.root.group.uuid}, system_clock());  // the caller sets its own
    // The inner header's attachments go in first, so a binary of Meta with the same number
    // replaces one of them.
    AttachmentPool attachments = pool_of(std::move(inner_binaries));
    if (file.meta.binaries)
        TRY(binaries_into_pool(std::move(*file.meta.binaries), attachments, inner_cipher, inflation_allowance));
    CustomIconPool icons = custom_icons_from_xml(std::move(file.meta.custom_icons));
    db.meta = meta_from_xml(file.meta);
    // If a UUID is listed twice, the later deletion time stays.
    if (file.root.deleted_objects)
        for (const DeletedObject& object : file.root.deleted_objects->objects)
            db.deleted_objects.insert_or_assign(object.uuid, instant_of(object.deletion_time));
    // The tree is built against the local pools, which therefore move into db only afterwards.
    const TreeContext context{db, attachments, icons, inner_cipher};
    TRY(group_from_xml(std::move(file.root.group), db.root_group_mut(), context));
    db.attachments = std::move(attachments);
    db.custom_icons = std::move(icons);
    // Comes last because it needs both the finished tree and the pools in db.
    register_pool_users(db);
    return db;
}

std::string XmlParseError::message() const
{
    return std::visit([](const auto& error) { return error.message(); }, cause);
}

Result<Database, XmlParseError> xml_parse_document(std::string_view xml, std::vector<AttachmentData> inner_binaries,
                                                   Cipher& inner_cipher)
{
    const auto as_parse_error = [](auto error) { return XmlParseError{std::move(error)}; };
    // Returning here on a reading fault keeps finish from running, so conversion faults are
    // reported only for a document that was read whole.
    DatabaseReading reading = TRY_WITH(xml_read_database(xml, std::move(inner_binaries), inner_cipher), as_parse_error);
    return TRY_WITH(std::move(reading).finish(GZipCompression::max_inflated_size), as_parse_error);
}

}  // namespace kdbxmill::xml_db
