#include "screens/file_import/file_import_records.hpp"

namespace tarnwick::ui {

void decode_value(const Json& j, FilePlanned& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("name", out.name);
    f.req("size", out.size);
}

void decode_value(const Json& j, FileAttach& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("entry_id", out.entry_id);
    f.req("title", out.title);
    f.req("files", out.files);
}

void decode_value(const Json& j, FileNewEntry& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("title", out.title);
    f.req("reason", out.reason);
    f.req("files", out.files);
}

void decode_value(const Json& j, FileHeld& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("title", out.title);
    f.req("reason", out.reason);
}

void decode_value(const Json& j, FileRefused& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("title", out.title);
    f.req("kind", out.kind);
    f.req("reason", out.reason);
}

void decode_value(const Json& j, FileImportPreview& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("group_title", out.group_title);
    f.req("attach", out.attach);
    f.req("new_entries", out.new_entries);
    f.req("skipped", out.skipped);
    f.req("held", out.held);
    f.req("refused", out.refused);
    f.req("total_bytes", out.total_bytes);
}

void decode_value(const Json& j, FileImported& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("id", out.id);
    f.req("title", out.title);
    f.req("kind", out.kind);
}

void decode_value(const Json& j, FileImportReport& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("attached", out.attached);
    f.req("group_id", out.group_id);
    f.req("imported", out.imported);
    f.req("skipped", out.skipped);
    f.req("held", out.held);
    f.req("refused", out.refused);
}

bool can_save(const FileImportPreview& preview)
{
    return !preview.attach.empty() || !preview.new_entries.empty();
}

std::uint64_t planned_files(const FileImportPreview& preview)
{
    std::uint64_t n = 0;
    for (const auto& a : preview.attach)
        n += a.files.size();
    for (const auto& e : preview.new_entries)
        n += e.files.size();
    return n;
}

}  // namespace tarnwick::ui
