#pragma once
// Handles on pooled attachments: the database and the attachment id, looked up on every use.

#include "db/types/attachment.hpp"
#include "db/types/ids.hpp"

namespace kdbxmill {

class Database;

class AttachmentRef {
public:
    AttachmentRef(const Database& db, AttachmentId id) : db_(&db), id_(id) {}

    AttachmentId id() const { return id_; }
    // "AttachmentRef points to non-existent attachment" once the attachment has left the pool.
    const Attachment& operator*() const;
    const Attachment* operator->() const { return &**this; }

private:
    const Database* db_;
    AttachmentId id_;
};

class AttachmentMut {
public:
    AttachmentMut(Database& db, AttachmentId id) : db_(&db), id_(id) {}

    AttachmentId id() const { return id_; }
    // "AttachmentMut points to non-existent attachment" once the attachment has left the pool.
    Attachment& operator*() const;
    Attachment* operator->() const { return &**this; }

private:
    Database* db_;
    AttachmentId id_;
};

}  // namespace kdbxmill
