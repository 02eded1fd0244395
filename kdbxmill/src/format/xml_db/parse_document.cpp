#include "format/xml_db/parse_document.hpp"

#include "format/xml_db/document.hpp"
#include "format/xml_db/tree_from_xml.hpp"

namespace kdbxmill::xml_db {

namespace {

AttachmentPool pool_of(std::vector<AttachmentData>&& inner_binaries)
{
    AttachmentPool pool;
    for (AttachmentId id = 0; id < inner_binaries.size(); ++id)
        pool.emplace(id, Attachment{std::move(inner_binaries[id]), {}, id});
    return pool;
}

void register_icon_user(CustomIconPool& icons, const std::optional<IconId>& icon, EntryVersionId user)
{
    if (const auto id = custom_icon_of(icon))
        if (const auto it = icons.find(*id); it != icons.end())
            attachment_users_insert(it->second.entry_users, user);
}

// Once the tree is in place, each pooled item learns which versions and groups use it.
void register_users(Database& db)
{
    std::vector<EntryId> ids;
    ids.reserve(db.entries.size());
    for (const auto& [id, entry] : db.entries)
        ids.push_back(id);
    for (const EntryId id : ids)
        rebuild_attachment_users(db, id, rekey_attachment_users(db, id));
    for (const auto& [id, entry] : db.entries) {
        register_icon_user(db.custom_icons, entry.icon, {id, EntryVersion::current()});
        const std::size_t versions = entry.history ? entry.history->size() : 0;
        for (std::size_t i = 0; i < versions; ++i)
            register_icon_user(db.custom_icons, (*entry.history)[i].icon, {id, EntryVersion::history(i)});
    }
    for (const auto& [id, group] : db.groups)
        if (const auto icon = custom_icon_of(group.icon))
            if (const auto it = db.custom_icons.find(*icon); it != db.custom_icons.end())
                it->second.group_users.insert(id);
}

}  // namespace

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
    AttachmentPool attachments = pool_of(std::move(inner_binaries));
    if (file.meta.binaries)
        TRY(binaries_into_pool(std::move(*file.meta.binaries), attachments, inner_cipher, inflation_allowance));
    CustomIconPool icons = custom_icons_from_xml(std::move(file.meta.custom_icons));
    db.meta = meta_from_xml(file.meta);
    if (file.root.deleted_objects)
        for (const DeletedObject& object : file.root.deleted_objects->objects)
            db.deleted_objects.insert_or_assign(object.uuid, instant_of(object.deletion_time));
    const TreeContext context{db, attachments, icons, inner_cipher};
    TRY(group_from_xml(std::move(file.root.group), db.root_group_mut(), context));
    db.attachments = std::move(attachments);
    db.custom_icons = std::move(icons);
    register_users(db);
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
    KeePassFile file = TRY_WITH(xml_read_document(xml), as_parse_error);
    return TRY_WITH(xml_document_to_database(std::move(file), std::move(inner_binaries), inner_cipher,
                                             GZipCompression::max_inflated_size),
                    as_parse_error);
}

}  // namespace kdbxmill::xml_db
