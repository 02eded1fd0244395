/*
 * Finds the archive member that belongs to a document id and reads it. The search makes a strict
 * pass over the names, then a looser one only if the first found nothing, and goes on to read only
 * when exactly one name remains. read_export_file builds on this and also holds the bytes to the
 * size the export declared.
 */
#include "import/file_import/export_documents.hpp"

#include <fmt/format.h>

namespace tarnwick::imports {
namespace {

// Two matches already prove an id ambiguous, so the scan need not go further.
constexpr std::size_t most_matches = 2;

// The members named "files/{id}" or "files/{id}__…", at most two.
std::vector<std::string_view> exact_members(const ExportArchive& archive, std::string_view prefix)
{
    std::vector<std::string_view> found;
    for (const std::string& name : archive.member_names()) {
        if (found.size() == most_matches)
            break;
        const std::string_view candidate(name);
        // For id "ab", "files/ab" and "files/ab__x.pdf" match here, while "files/abc__y.pdf" does
        // not.
        if (candidate == prefix || (candidate.starts_with(prefix) && candidate.substr(prefix.size()).starts_with("__")))
            found.push_back(candidate);
    }
    return found;
}

}  // namespace

std::vector<std::string_view> matching_export_members(const ExportArchive& archive, std::string_view prefix,
                                                      std::size_t most)
{
    std::vector<std::string_view> found;
    for (const std::string& name : archive.member_names()) {
        if (found.size() == most)
            break;
        if (std::string_view(name).starts_with(prefix))
            found.push_back(name);
    }
    return found;
}

kdbxmill::Result<kdbxmill::SecretBytes, std::string> read_export_document(const ExportArchive& archive,
                                                                         std::string_view document_id,
                                                                         std::uint64_t limit)
{
    // An empty id would make the prefix "files/", which the looser pass would match to unrelated
    // members.
    if (document_id.empty())
        return kdbxmill::fail(std::string("a file without a document id"));
    const std::string prefix = fmt::format("files/{}", document_id);
    std::vector<std::string_view> members = exact_members(archive, prefix);
    if (members.empty())
        members = matching_export_members(archive, prefix, most_matches);
    if (members.empty())
        return kdbxmill::fail(fmt::format("no member for document {}", document_id));
    if (members.size() > 1)
        return kdbxmill::fail(fmt::format("two members for document {}", document_id));
    return read_export_member(archive, members.front(), limit);
}

kdbxmill::Result<kdbxmill::SecretBytes, std::string> read_export_file(const ExportDocument& document,
                                                                     const ExportArchive& archive)
{
    auto bytes = read_export_document(archive, document.document_id, max_export_file);
    if (!bytes)
        return kdbxmill::fail(fmt::format("{} is not in the export's files", document.name));
    // The planner counts its budget and rules out duplicates by the declared size, so other
    // lengths must not pass.
    if (bytes->size() != document.size)
        return kdbxmill::fail(fmt::format("{} read {} bytes, not {}", document.name, bytes->size(), document.size));
    return std::move(*bytes);
}

}  // namespace tarnwick::imports
