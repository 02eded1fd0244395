/*
 * Turns the export's JSON bytes into import items, keeping active items that carry at least one
 * file. The public function checks the size, passes read_item to the streaming parser as a
 * callback, and maps the outcome to a list or an error message. For each item, read_item gathers
 * section fields and files first, since without a file the rest is not worth reading, then adds
 * login, note and custom credentials in that order. Missing or mistyped parts read as empty or
 * absent, so a malformed item loses details instead of failing the whole read.
 */
#include "import/export/export_reader.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "import/export/export_json.hpp"
#include "import/export/export_stream.hpp"
#include "import/export/export_values.hpp"
#include "import/export/file_name.hpp"
#include "util/utf8.hpp"

namespace tarnwick::imports {
namespace {

using kdbxmill::SecretText;
using vault::VaultError;

VaultError message(std::string text)
{
    return VaultError{VaultError::Message{std::move(text)}};
}

const ExportJson& empty_object()
{
    // Static, because object_or_empty and document_of hand out or hold references to it.
    static const ExportJson empty = ExportJson::object();
    return empty;
}

// The object under the key, or an empty one, so that every lookup in it finds nothing.
const ExportJson& object_or_empty(const ExportJson& object, std::string_view key)
{
    const ExportJson* found = object_member(object, key);
    return found == nullptr ? empty_object() : *found;
}

// The elements of the array under the key that are objects.
template <class Visit>
void each_object(const ExportJson& object, std::string_view key, Visit&& visit)
{
    const ExportJson* list = array_member(object, key);
    if (list == nullptr)
        return;
    for (const ExportJson& element : *list) {
        if (element.is_object())
            visit(element);
    }
}

std::string text_or_empty(const ExportJson& object, std::string_view key)
{
    return std::string(text_member(object, key).value_or(""));
}

std::optional<std::string> non_empty_text(const ExportJson& object, std::string_view key)
{
    // Absent, not a string and empty all come back as nothing, so callers need no separate test
    // for an empty text.
    const std::optional<std::string_view> text = text_member(object, key);
    if (!text || text->empty())
        return std::nullopt;
    return std::string(*text);
}

// A file of the item: a value that is not an object gives an empty id and name and size 0.
ExportDocument document_of(const ExportJson& file)
{
    const ExportJson& attributes = file.is_object() ? file : empty_object();
    ExportDocument document;
    document.document_id = text_or_empty(attributes, "documentId");
    // The id has to be read before this line, because the file name is sanitized with it as second
    // argument.
    document.name = sanitize_file_name(text_member(attributes, "fileName").value_or(""), document.document_id);
    const std::optional<std::int64_t> size = integer_member(attributes, "decryptedSize");
    // A missing, fractional or negative size becomes 0; the sign is tested before the cast, which
    // would turn -1 into a huge number.
    document.size = size && *size >= 0 ? static_cast<std::uint64_t>(*size) : 0;
    return document;
}

std::string field_name(const ExportJson& field)
{
    // A title of white space alone counts as missing, and the field's id takes its place.
    const std::string_view title = kdbxmill::trim_white_space(text_member(field, "title").value_or(""));
    if (!title.empty())
        return std::string(title);
    return text_or_empty(field, "id");
}

// Splits the section fields in document order: those with a file go to documents, those with a
// readable value go to fields, and the others are dropped.
void read_sections(const ExportJson& details, std::vector<ImportField>& fields, std::vector<ExportDocument>& documents)
{
    each_object(details, "sections", [&](const ExportJson& section) {
        each_object(section, "fields", [&](const ExportJson& field) {
            const ExportJson* value = member(field, "value");
            if (value == nullptr || !value->is_object())
                return;
            // The "file" key decides before any other key of the value. Even a "file" that is not
            // an object counts as a document, with empty id and name.
            if (const ExportJson* file = member(*value, "file")) {
                documents.push_back(document_of(*file));
                return;
            }
            std::optional<FieldValue> read = field_value(*value);
            if (read)
                fields.push_back(ImportField{field_name(field), std::move(read->text), read->is_protected});
        });
    });
}

void read_login(const ExportJson& details, std::vector<ImportCredential>& credentials)
{
    // The last field of each designation wins, even when it is empty: a username "ann" followed by
    // a username "" leaves no username.
    std::optional<std::string> username;
    std::optional<SecretText> password;
    each_object(details, "loginFields", [&](const ExportJson& field) {
        const std::optional<std::string_view> designation = text_member(field, "designation");
        // An absent designation compares unequal to both texts, so such a field is passed over.
        if (designation == "username")
            username = non_empty_text(field, "value");
        else if (designation == "password") {
            const std::optional<std::string_view> text = text_member(field, "value");
            password = text && !text->empty() ? std::optional<SecretText>(SecretText(*text)) : std::nullopt;
        }
    });
    if (username || password)
        credentials.push_back({ImportCredential::Login{std::move(username), std::move(password)}});
}

std::vector<std::string> urls_of(const ExportJson& overview)
{
    std::vector<std::string> urls;
    const auto add = [&](const ExportJson& object) {
        std::optional<std::string> url = non_empty_text(object, "url");
        // Compares exact texts, so a URL differing only in case or a final slash is kept as
        // another one.
        if (url && std::ranges::find(urls, *url) == urls.end())
            urls.push_back(std::move(*url));
    };
    // The overview's own "url" goes first and its list follows: "a" with the list b, a gives a, b.
    add(overview);
    each_object(overview, "urls", add);
    return urls;
}

std::vector<std::string> tags_of(const ExportJson& overview)
{
    std::vector<std::string> tags;
    if (const ExportJson* list = array_member(overview, "tags")) {
        for (const ExportJson& tag : *list) {
            // Elements that are not strings are skipped; empty and repeated tags are kept.
            if (tag.is_string())
                tags.emplace_back(text_of(tag));
        }
    }
    return tags;
}

// An active item with at least one file, or nothing.
std::optional<ExportItem> read_item(const ExportJson& item)
{
    // An item without a "state" text is dropped too, since an absent value never equals "active".
    if (text_member(item, "state") != "active")
        return std::nullopt;
    const ExportJson& overview = object_or_empty(item, "overview");
    const ExportJson& details = object_or_empty(item, "details");
    ExportItem kept;
    std::vector<ImportField> fields;
    read_sections(details, fields, kept.documents);
    // Uses member, not object_member, so a value of any type adds a document, placed after those
    // from the sections.
    if (const ExportJson* attributes = member(details, "documentAttributes"))
        kept.documents.push_back(document_of(*attributes));
    if (kept.documents.empty())
        return std::nullopt;
    ImportItem& imported = kept.item;
    read_login(details, imported.credentials);
    if (std::optional<std::string_view> notes = text_member(details, "notesPlain"); notes && !notes->empty())
        imported.credentials.push_back({ImportCredential::Note{SecretText(*notes)}});
    // Keeps the credentials from ever being empty. An item with just a file gets one Custom
    // credential without fields, while a login without section fields gets no Custom one.
    if (!fields.empty() || imported.credentials.empty())
        imported.credentials.push_back({ImportCredential::Custom{category_kind(item), std::move(fields)}});
    imported.urls = urls_of(overview);
    imported.tags = tags_of(overview);
    imported.id = text_or_empty(item, "uuid");
    imported.title = text_or_empty(overview, "title");
    imported.subtitle = non_empty_text(overview, "subtitle");
    const std::optional<std::int64_t> favorite = integer_member(item, "favIndex");
    // Any integer other than 0 marks a favorite, negative ones included; a missing or fractional
    // index does not.
    imported.favorite = favorite && *favorite != 0;
    imported.created = format_import_time(item, "createdAt");
    imported.modified = format_import_time(item, "updatedAt");
    return kept;
}

}  // namespace

kdbxmill::Result<std::vector<ExportItem>, VaultError> read_1pux_export(std::span<const std::uint8_t> data)
{
    // Data of exactly 67,108,864 bytes still passes.
    if (data.size() > max_export_data)
        return kdbxmill::fail(message(fmt::format("the export's data is {} bytes, more than 64 MiB", data.size())));
    auto streamed = stream_export_items(data, read_item);
    if (!streamed)
        return kdbxmill::fail(message("the export's data is not JSON: " + streamed.error()));
    // Here the text parsed, but no "accounts" array was found. An empty array is different: it
    // gives an empty list and succeeds.
    if (!*streamed)
        return kdbxmill::fail(message("the export's data has no accounts"));
    std::vector<ExportItem> items = std::move(**streamed);
    // The limit counts kept items, not all items in the data, and is tested once the whole text
    // has been read.
    if (items.size() > max_export_items) {
        drop_export_items(items);
        return kdbxmill::fail(message(fmt::format("more than {} items with files", max_export_items)));
    }
    return items;
}

}  // namespace tarnwick::imports
