/*
 * Describes the outermost levels of the document as tables of fields, one per struct, each wrapped
 * in a record that reads and writes it. The tables nest: the file's record leads to the root's,
 * and that one to the groups and the deletion records.
 */
#include "format/xml_db/document.hpp"

#include "format/xml_db/kinds.hpp"

namespace kdbxmill::xml_db {

namespace {

const Field deleted_object_fields[] = {
    required_field<&DeletedObject::uuid, kind::uuid>("UUID"),
    field<&DeletedObject::deletion_time, kind::optional_timestamp>("DeletionTime")
        .also_named("deletion_time")
        .absent_as(""),
};

const Field deleted_objects_fields[] = {
    run_field<&DeletedObjectsElement::objects, kind::record<deleted_object_record>>("DeletedObject"),
};

// The group is a plain member and must be there, while the deletion list is optional, so a missing
// list and an empty one stay distinct in the struct.
const Field root_fields[] = {
    required_field<&Root::group, kind::record<group_record>>("Group"),
    field<&Root::deleted_objects, kind::optional_record<deleted_objects_record>>("DeletedObjects").absent_as(""),
};

const Field keepass_file_fields[] = {
    required_field<&KeePassFile::meta, kind::record<meta_record>>("Meta"),
    required_field<&KeePassFile::root, kind::record<root_record>>("Root"),
};

}  // namespace

// The tables above already refer to these records; the extern declarations in the header allow
// that and give the const objects external linkage.
const Record<DeletedObject> deleted_object_record{"DeletedObject", deleted_object_fields};
const Record<DeletedObjectsElement> deleted_objects_record{"DeletedObjects", deleted_objects_fields};
const Record<Root> root_record{"Root", root_fields};
const Record<KeePassFile> keepass_file_record{"KeePassFile", keepass_file_fields};

}  // namespace kdbxmill::xml_db
