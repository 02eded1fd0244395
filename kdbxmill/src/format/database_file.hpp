#pragma once
// Opening and saving database files: what callers of Database::parse and Database::save include
// to have the key and both errors complete.
//
// The library's public face, the only headers code above it (core/) includes:
//   format/database_file.hpp   this header: open, save, the key, the open and save errors, the
//                              file settings (format/database_config.hpp comes with it), the
//                              header probe of a file's key derivation and its KDBX signature
//   format/save_output.hpp     an output other than a byte vector for the save (a file written)
//   db/types/*.hpp             the database model: Database, entries, groups, values, times,
//                              attachments, icons, custom data, the handles and the tree errors
//   db/merge/merge_log.hpp     what Database::merge returns; format/keys/key_clone.hpp a key's copy; format/file_signatures.hpp
//   util/result.hpp            Result, TRY, TRY_WITH, MUST, fail
//   util/secret.hpp            the wiping buffers: SecretBytes, SecretText, SecretKey<N>
//   util/uuid.hpp, util/timestamp.hpp, util/random.hpp
//                              ids, times, and the OS random source the save draws from
//   util/io_error.hpp          IoError, the error of file reads and writes
//   util/panic.hpp             panic, for broken invariants
//   util/utf8.hpp, util/hex_digit.hpp   UTF-8 stepping and hex digits, shared with the text layers
//   util/base64.hpp            standard base64, strict, into plain or secret buffers (the SSH keys)
// Everything else (format/crypto, format/keys beyond database_key.hpp and key_clone.hpp, the KDBX and KDB readers,
// xml_db, db/merge's workings, util's byte readers) is the library's own and may change shape.

#include "db/types/database.hpp"
#include "format/database_errors.hpp"
#include "format/keys/database_key.hpp"
#include "format/save_output.hpp"
#include "util/random.hpp"

namespace kdbxmill {

// The key derivation a file asks for, read from its outer header alone: nothing is derived or
// decrypted, so it is cheap on any file. KDB and KDBX 3.1 files ask for AES-KDF with the header's
// rounds. The errors are those Database::parse gives for the same header.
Result<KdfConfig, DatabaseOpenError> probe_kdf(std::span<const std::uint8_t> file);

// Whether the bytes begin with the signature of KDBX files (3.1 and 4, any version).
bool has_kdbx_signature(std::span<const std::uint8_t> file);

}  // namespace kdbxmill
