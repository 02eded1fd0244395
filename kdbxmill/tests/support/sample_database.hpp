#pragma once
// A database that uses every part of the model a file carries, built through the model's own
// operations, for round trips through the writer and the readers. Everything in it survives a
// save and an open unchanged (no empty optional texts, no separators inside tags, custom icons
// only on current versions).

#include "db/types/database.hpp"
#include "support/test_constants.hpp"

namespace kdbxmill::testing {

struct SampleIds {
    GroupId work;      // a child of the root, with a custom icon and custom data
    GroupId nested;    // a child of work
    EntryId login;     // in work: protected password, two history versions, two attachments
    EntryId note;      // in nested: plain fields only, an auto-type record
    EntryId root_entry;
    CustomIconId icon;
};

Database sample_database(SampleIds* ids = nullptr);

// The default configuration with this outer cipher and KDF (a light AES-KDF unless told).
DatabaseConfig config_with(OuterCipherConfig cipher = OuterCipherConfig::AES256, KdfConfig kdf = light_aes_kdf);

}  // namespace kdbxmill::testing
