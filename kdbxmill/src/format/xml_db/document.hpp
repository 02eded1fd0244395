#pragma once
// The top of the document: `KeePassFile` with exactly one `Meta` and one `Root`, and `Root` with
// the root group and the deletion records.

#include <optional>
#include <vector>

#include "format/xml_db/group.hpp"
#include "format/xml_db/meta.hpp"
#include "format/xml_db/record.hpp"
#include "format/xml_db/timestamp.hpp"

namespace kdbxmill::xml_db {

struct DeletedObject {
    Uuid uuid;
    std::optional<XmlTimestamp> deletion_time;
};

struct DeletedObjectsElement {
    std::vector<DeletedObject> objects;
};

struct Root {
    GroupElement group;
    std::optional<DeletedObjectsElement> deleted_objects;
};

struct KeePassFile {
    MetaElement meta;
    Root root;
};

extern const Record<DeletedObject> deleted_object_record;
extern const Record<DeletedObjectsElement> deleted_objects_record;
extern const Record<Root> root_record;
// Reads the whole document: keepass_file_record.read_document(xml). The document element's name
// is not checked.
extern const Record<KeePassFile> keepass_file_record;

}  // namespace kdbxmill::xml_db
