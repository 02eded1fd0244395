#include "import/export/export_json.hpp"

#include <limits>
#include <new>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace tarnwick::imports {
namespace {

// Builds the document from the reader's events; a later value under a repeated key replaces the
// earlier one (which is freed, wiped, at once).
class Builder {
public:
    using number_integer_t = ExportJson::number_integer_t;
    using number_unsigned_t = ExportJson::number_unsigned_t;
    using number_float_t = ExportJson::number_float_t;
    using string_t = ExportJson::string_t;
    using binary_t = ExportJson::binary_t;

    explicit Builder(std::size_t text_size) : text_size_(text_size) {}

    bool null() { return add(ExportJson(nullptr)); }
    bool boolean(bool value) { return add(ExportJson(value)); }
    bool number_integer(number_integer_t value) { return add(ExportJson(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(ExportJson(value)); }
    template <class Text>
    bool number_float(number_float_t value, const Text&)
    {
        return add(ExportJson(value));
    }
    bool string(string_t& value) { return add(ExportJson(std::move(value))); }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(ExportJson::object()); }
    bool key(string_t& name)
    {
        key_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(ExportJson::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception&)
    {
        // The library's message is not shown; the byte it stopped at and the kind of fault are
        // enough to find the mistake.
        const std::size_t at = position == 0 ? 0 : position - 1;
        if (!kdbxmill::is_valid_utf8(last_token))
            return fail(fmt::format("invalid UTF-8 in the JSON text at byte {}", at));
        if (last_token.empty() || position > text_size_)
            return fail(fmt::format("the JSON text ends early at byte {}", at));
        return fail(fmt::format("invalid JSON at byte {}", at));
    }

    ExportJson root;
    std::string error;

private:
    bool fail(std::string text)
    {
        if (error.empty())
            error = std::move(text);
        return false;
    }

    // Where the next value goes: the root, the open object under the last key, or the open array.
    ExportJson& slot()
    {
        if (open_.empty())
            return root;
        ExportJson& container = *open_.back();
        if (container.is_object())
            return container[key_];
        container.push_back(ExportJson());
        return container.back();
    }

    bool add(ExportJson value)
    {
        slot() = std::move(value);
        return true;
    }

    bool open(ExportJson container)
    {
        if (open_.size() == max_export_depth)
            return fail(fmt::format("JSON nested deeper than {} levels", max_export_depth));
        ExportJson& placed = slot();
        placed = std::move(container);
        open_.push_back(&placed);
        return true;
    }

    bool close()
    {
        open_.pop_back();
        return true;
    }

    std::size_t text_size_;
    string_t key_;
    // The containers being filled, outermost first. A map's nodes never move, and an array's
    // elements move only while that array is the innermost open container.
    std::vector<ExportJson*> open_;
};

// The reader keeps short strings inside its own frame; that stack memory is overwritten once it
// has returned.
[[gnu::noinline]] void scrub_reader_stack()
{
    char scratch[16384];
    kdbxmill::secure_wipe(scratch, sizeof scratch);
    asm volatile("" : : "r"(scratch) : "memory");
}

}  // namespace

kdbxmill::Result<ExportJson, std::string> read_export_json(std::span<const std::uint8_t> text)
{
    Builder builder(text.size());
    bool read = false;
    try {
        read = ExportJson::sax_parse(text.begin(), text.end(), &builder, ExportJson::input_format_t::json, true, false);
    } catch (const std::bad_alloc&) {
        throw;  // out of memory ends the program as everywhere else
    } catch (...) {
        builder.error = "invalid JSON";
    }
    scrub_reader_stack();
    if (!read || !builder.error.empty())
        return kdbxmill::fail(builder.error.empty() ? std::string("invalid JSON") : std::move(builder.error));
    return std::move(builder.root);
}

const ExportJson* member(const ExportJson& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(WipingString(key));
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string_view> text_member(const ExportJson& object, std::string_view key)
{
    const ExportJson* value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return text_of(*value);
}

const ExportJson* object_member(const ExportJson& object, std::string_view key)
{
    const ExportJson* value = member(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

const ExportJson* array_member(const ExportJson& object, std::string_view key)
{
    const ExportJson* value = member(object, key);
    return value != nullptr && value->is_array() ? value : nullptr;
}

std::optional<std::int64_t> as_integer(const ExportJson& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> integer_member(const ExportJson& object, std::string_view key)
{
    const ExportJson* value = member(object, key);
    return value == nullptr ? std::nullopt : as_integer(*value);
}

std::string_view text_of(const ExportJson& string)
{
    const auto& text = string.get_ref<const WipingString&>();
    return {text.data(), text.size()};
}

}  // namespace tarnwick::imports
