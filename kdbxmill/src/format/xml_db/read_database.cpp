// The model built while the document is read. The records keep their tables; what differs is
// where a group's children go: each entry, once read whole, into the model (its record is then
// dropped), each child group into the model at its first child or its end. Writers put `Meta`
// first, so its pools are there before the tree refers to them.

#include <algorithm>
#include <vector>

#include "format/xml_db/document.hpp"
#include "format/xml_db/parse_document.hpp"
#include "format/xml_db/pools.hpp"
#include "format/xml_db/tree_from_xml.hpp"
#include "util/panic.hpp"

namespace kdbxmill::xml_db {

// A namespace of its own rather than an unnamed one: the reading's state holds these types.
namespace database_reading {

class TreeBuilder;

// A group as it is read, with its place in the model once it has one.
struct StreamedGroup : GroupElement {
    StreamedGroup(TreeBuilder& tree_builder, StreamedGroup* parent_group) : builder(&tree_builder), parent(parent_group)
    {
    }

    TreeBuilder* builder;
    StreamedGroup* parent;  // none for the root group
    bool uuid_read = false;
    // Its first child came before its id, so that the group could not go into the model yet: its
    // children are kept as records and go in with it at its end.
    bool keeps_children = false;
    std::optional<GroupId> in_model;
};

struct StreamedRoot : Root {
    explicit StreamedRoot(TreeBuilder& tree_builder) : builder(&tree_builder) {}
    TreeBuilder* builder;
};

struct StreamedFile : KeePassFile {
    explicit StreamedFile(TreeBuilder& tree_builder) : builder(&tree_builder) {}
    TreeBuilder* builder;
    bool meta_seen = false;
    bool root_seen = false;
    bool tree_as_records = false;  // `Root` came first
};

StreamedGroup& streamed_group(void* record)
{
    return static_cast<StreamedGroup&>(*static_cast<GroupElement*>(record));
}

// The place of a field in an ordinary table, whose reader the tree's readers hand over to.
std::size_t field_index(const RecordBase& record, std::string_view name)
{
    const auto it = std::ranges::find(record.fields(), name, &Field::name);
    if (it == record.fields().end())
        panic("a record table lacks a field that the tree reader reads");
    return static_cast<std::size_t>(it - record.fields().begin());
}

Field::ReadElement ordinary_reader(const RecordBase& record, std::string_view name)
{
    return record.fields()[field_index(record, name)].read_element;
}

std::vector<Field> read_otherwise(const RecordBase& record,
                                  std::initializer_list<std::pair<std::string_view, Field::ReadElement>> readers)
{
    std::vector<Field> fields(record.fields().begin(), record.fields().end());
    for (const auto& [name, reader] : readers)
        fields[field_index(record, name)].read_element = reader;
    return fields;
}

Result<void, XmlReadError> read_group_uuid(XmlCursor& cursor, XmlEvent& start, void* record);
Result<void, XmlReadError> read_group_child(XmlCursor& cursor, XmlEvent& event, void* record);
Result<void, XmlReadError> read_root_group(XmlCursor& cursor, XmlEvent& start, void* record);
Result<void, XmlReadError> read_file_meta(XmlCursor& cursor, XmlEvent& start, void* record);
Result<void, XmlReadError> read_file_root(XmlCursor& cursor, XmlEvent& start, void* record);

// The document's tables with the fields that make the tree read for it, and the ordinary readers
// of those fields. Held by the reading rather than kept as constants, since they are copies of
// tables that other files define.
struct TreeTables {
    std::vector<Field> group_fields = read_otherwise(group_record, {{"UUID", &read_group_uuid}, {"$value", &read_group_child}});
    std::vector<Field> root_fields = read_otherwise(root_record, {{"Group", &read_root_group}});
    std::vector<Field> file_fields = read_otherwise(keepass_file_record, {{"Meta", &read_file_meta}, {"Root", &read_file_root}});
    Record<GroupElement> group{group_record.type_name(), group_fields};
    Record<Root> root{root_record.type_name(), root_fields};
    Record<KeePassFile> file{keepass_file_record.type_name(), file_fields};
    Field::ReadElement group_uuid = ordinary_reader(group_record, "UUID");
    Field::ReadElement kept_child = ordinary_reader(group_record, "$value");
    Field::ReadElement file_meta = ordinary_reader(keepass_file_record, "Meta");
    Field::ReadElement file_root = ordinary_reader(keepass_file_record, "Root");
};

// Builds the model from the parts of the document as they are read, in the order the conversion
// of the whole document takes them. After its first fault it converts nothing more: the reading
// goes on, and a fault of the reading wins.
class TreeBuilder {
public:
    TreeBuilder(std::vector<AttachmentData> inner_binaries, Cipher& inner_cipher)
        : inner_binaries_(std::move(inner_binaries)), cipher_(inner_cipher)
    {
    }
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    const TreeTables& tables() const { return tables_; }

    // `Meta`, read before `Root`: the pools and the values. The binaries take their bytes of the
    // inner stream now, before the tree's values; they inflate at the end, when the allowance is
    // known, and meanwhile stand in the pool under their ids for the entries that refer to them.
    void meta_read(MetaElement& meta)
    {
        attachments_ = pool_of(std::move(inner_binaries_));
        if (meta.binaries) {
            binaries_ = decode_binaries(std::move(*meta.binaries), cipher_);
            for (const DecodedBinary& binary : binaries_.binaries)
                attachments_.insert_or_assign(binary.id, Attachment{AttachmentData{}, {}, binary.id});
        }
        icons_ = custom_icons_from_xml(std::move(meta.custom_icons));
        meta_ = meta_from_xml(meta);
    }

    void entry_read(StreamedGroup& parent, EntryElement&& entry)
    {
        const auto group = in_model(parent);
        if (!group)
            return;
        auto created = group->insert_entry_with_id(EntryId{entry.uuid});
        if (!created) {
            fault_ = to_value_error(std::move(created).error());
            return;
        }
        note(entry_from_xml(std::move(entry), *created, context()));
    }

    // At the group's end tag: its own fields, which may follow its children.
    void group_read(StreamedGroup& read)
    {
        const auto group = in_model(read);
        if (!group)
            return;
        if (read.keeps_children)
            note(group_from_xml(std::move(read), *group, context()));
        else
            group_fields_from_xml(read, **group, context());
    }

    Result<Database, XmlValueError> finish(StreamedFile& file, std::uint64_t inflation_allowance)
    {
        if (file.tree_as_records)
            return xml_document_to_database(std::move(file), std::move(inner_binaries_), cipher_, inflation_allowance);
        TRY(decoded_binaries_into_pool(std::move(binaries_), attachments_, inflation_allowance));
        if (fault_)
            return fail(std::move(*fault_));
        if (!db_)
            panic("a document was read whole without its root group");
        Database db = std::move(*db_);
        db.meta = std::move(meta_);
        if (file.root.deleted_objects)
            for (const DeletedObject& object : file.root.deleted_objects->objects)
                db.deleted_objects.insert_or_assign(object.uuid, instant_of(object.deletion_time));
        db.attachments = std::move(attachments_);
        db.custom_icons = std::move(icons_);
        register_pool_users(db);
        return db;
    }

private:
    bool stopped() const { return fault_.has_value() || binaries_.fault.has_value(); }

    void note(Result<void, XmlValueError> converted)
    {
        if (!converted)
            fault_ = std::move(converted).error();
    }

    TreeContext context() { return TreeContext{*db_, attachments_, icons_, cipher_}; }

    // The group in the model, put there (after its parent) when it is not yet; none once the
    // building has stopped.
    std::optional<GroupMut> in_model(StreamedGroup& group)
    {
        if (stopped())
            return std::nullopt;
        if (group.in_model)
            return GroupMut(*db_, *group.in_model);
        if (group.parent == nullptr) {
            db_.emplace(DatabaseConfig{}, GroupId{group.uuid}, system_clock());  // the caller sets its own
            group.in_model = db_->root;
            return db_->root_group_mut();
        }
        const auto parent = in_model(*group.parent);
        if (!parent)
            return std::nullopt;
        auto created = parent->insert_group_with_id(GroupId{group.uuid});
        if (!created) {
            fault_ = to_value_error(std::move(created).error());
            return std::nullopt;
        }
        group.in_model = created->id();
        return *created;
    }

    TreeTables tables_;
    std::vector<AttachmentData> inner_binaries_;
    Cipher& cipher_;
    AttachmentPool attachments_;
    CustomIconPool icons_;
    DecodedBinaries binaries_;
    kdbxmill::Meta meta_;
    std::optional<Database> db_;
    std::optional<XmlValueError> fault_;
};

Result<void, XmlReadError> read_group_uuid(XmlCursor& cursor, XmlEvent& start, void* record)
{
    StreamedGroup& group = streamed_group(record);
    TRY(group.builder->tables().group_uuid(cursor, start, record));
    group.uuid_read = true;
    return {};
}

// Anything but an entry or a group is refused as the kept children's reader refuses it.
Result<void, XmlReadError> read_group_child(XmlCursor& cursor, XmlEvent& event, void* record)
{
    StreamedGroup& group = streamed_group(record);
    TreeBuilder& builder = *group.builder;
    if (!group.uuid_read)
        group.keeps_children = true;
    if (group.keeps_children || !event.is(XmlEvent::Kind::Start))
        return builder.tables().kept_child(cursor, event, record);
    const std::string_view name = event.local_name();
    if (name == "Entry") {
        builder.entry_read(group, TRY(entry_record.read(cursor, event)));
        return {};
    }
    if (name == "Group") {
        StreamedGroup child(builder, &group);
        TRY(builder.tables().group.read(cursor, event, child));
        builder.group_read(child);
        return {};
    }
    return builder.tables().kept_child(cursor, event, record);
}

Result<void, XmlReadError> read_root_group(XmlCursor& cursor, XmlEvent& start, void* record)
{
    TreeBuilder& builder = *static_cast<StreamedRoot&>(*static_cast<Root*>(record)).builder;
    StreamedGroup group(builder, nullptr);
    TRY(builder.tables().group.read(cursor, start, group));
    builder.group_read(group);
    return {};
}

StreamedFile& streamed_file(void* record)
{
    return static_cast<StreamedFile&>(*static_cast<KeePassFile*>(record));
}

Result<void, XmlReadError> read_file_meta(XmlCursor& cursor, XmlEvent& start, void* record)
{
    StreamedFile& file = streamed_file(record);
    TRY(file.builder->tables().file_meta(cursor, start, record));
    file.meta_seen = true;
    if (!file.root_seen)
        file.builder->meta_read(file.meta);
    return {};
}

Result<void, XmlReadError> read_file_root(XmlCursor& cursor, XmlEvent& start, void* record)
{
    StreamedFile& file = streamed_file(record);
    file.root_seen = true;
    if (!file.meta_seen) {
        file.tree_as_records = true;
        return file.builder->tables().file_root(cursor, start, record);
    }
    StreamedRoot root(*file.builder);
    TRY(file.builder->tables().root.read(cursor, start, root));
    file.root.deleted_objects = std::move(root.deleted_objects);
    return {};
}

}  // namespace database_reading

// Neither part moves once the reading has begun: the file's record points at the builder, and the
// builder's records at its tables.
struct DatabaseReading::State {
    State(std::vector<AttachmentData> inner_binaries, Cipher& inner_cipher)
        : builder(std::move(inner_binaries), inner_cipher), file(builder)
    {
    }
    database_reading::TreeBuilder builder;
    database_reading::StreamedFile file;
};

namespace {

Result<DatabaseReading, XmlReadError> read_database(XmlPullReader& events, std::vector<AttachmentData> inner_binaries,
                                                    Cipher& inner_cipher)
{
    auto state = std::make_unique<DatabaseReading::State>(std::move(inner_binaries), inner_cipher);
    TRY(state->builder.tables().file.read_document(events, state->file));
    return DatabaseReading(std::move(state));
}

}  // namespace

DatabaseReading::DatabaseReading(std::unique_ptr<State> state) : state_(std::move(state)) {}
DatabaseReading::DatabaseReading(DatabaseReading&&) noexcept = default;
DatabaseReading& DatabaseReading::operator=(DatabaseReading&&) noexcept = default;
DatabaseReading::~DatabaseReading() = default;

const MetaElement& DatabaseReading::meta() const
{
    return state_->file.meta;
}

Result<Database, XmlValueError> DatabaseReading::finish(std::uint64_t inflation_allowance) &&
{
    return state_->builder.finish(state_->file, inflation_allowance);
}

Result<DatabaseReading, XmlReadError> xml_read_database(PayloadReader& xml, std::vector<AttachmentData> inner_binaries,
                                                        Cipher& inner_cipher)
{
    XmlPullReader events(xml);
    return read_database(events, std::move(inner_binaries), inner_cipher);
}

Result<DatabaseReading, XmlReadError> xml_read_database(std::string_view xml, std::vector<AttachmentData> inner_binaries,
                                                        Cipher& inner_cipher)
{
    XmlPullReader events(xml);
    return read_database(events, std::move(inner_binaries), inner_cipher);
}

}  // namespace kdbxmill::xml_db
