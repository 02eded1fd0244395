#pragma once
// The files of a 1Password export, found by their document ids among the archive's members
// ("files/{id}__{file name}" as 1Password writes them).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/archive/export_archive.hpp"
#include "import/import_item.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::imports {

// 16 MiB: no single file is read beyond this.
inline constexpr std::uint64_t max_export_file = 16'777'216;

// The next names, in archive order, that begin with the prefix: at most `most` in all.
std::vector<std::string_view> matching_export_members(const ExportArchive& archive, std::string_view prefix,
                                                      std::size_t most);

// The member of the document: "files/{id}" or a name beginning "files/{id}__" first, and only
// when there is none a name that merely begins "files/{id}", so that an id that begins another's
// never takes the other's bytes. "a file without a document id", "no member for document {}",
// "two members for document {}", or read_export_member's texts.
kdbxmill::Result<kdbxmill::SecretBytes, std::string> read_export_document(const ExportArchive& archive,
                                                                         std::string_view document_id,
                                                                         std::uint64_t limit);

// The document's bytes, of exactly its declared size: "{name} is not in the export's files" when
// it has no id or no member delivers it, "{name} read {n} bytes, not {size}" otherwise.
kdbxmill::Result<kdbxmill::SecretBytes, std::string> read_export_file(const ExportDocument& document,
                                                                     const ExportArchive& archive);

}  // namespace tarnwick::imports
