#include "json/json_reader.hpp"

#include <map>
#include <string_view>
#include <new>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/plain_reader.hpp"
#include "util/utf8.hpp"

namespace tarnwick::app {
namespace {

// The reader's token buffer holds every string it reads, secrets included: its heap blocks are
// wiped before they are freed.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n)
    {
        kdbxmill::secure_wipe(block, n * sizeof(T));
        ::operator delete(block);
    }
    friend bool operator==(const WipingAllocator&, const WipingAllocator&) { return true; }
};

using WipingString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
using ReaderJson = nlohmann::basic_json<std::map, std::vector, WipingString>;

class Builder {
public:
    using number_integer_t = ReaderJson::number_integer_t;
    using number_unsigned_t = ReaderJson::number_unsigned_t;
    using number_float_t = ReaderJson::number_float_t;
    using string_t = ReaderJson::string_t;
    using binary_t = ReaderJson::binary_t;

    bool null() { return add(JsonValue{}); }
    bool boolean(bool value)
    {
        JsonValue v = of(JsonValue::Kind::Bool);
        v.boolean = value;
        return add(std::move(v));
    }
    bool number_integer(number_integer_t value)
    {
        // The reader hands non-negative integers to number_unsigned.
        JsonValue v = of(JsonValue::Kind::Negative);
        v.negative = value;
        return add(std::move(v));
    }
    bool number_unsigned(number_unsigned_t value)
    {
        JsonValue v = of(JsonValue::Kind::Unsigned);
        v.unsigned_value = value;
        return add(std::move(v));
    }
    // A template: the library's binary readers (never used here) hand a plain std::string.
    template <class Text>
    bool number_float(number_float_t, const Text& written)
    {
        JsonValue v = of(JsonValue::Kind::Float);
        v.number_text = std::string(std::string_view(written));
        return add(std::move(v));
    }
    bool string(string_t& value)
    {
        JsonValue text = of(JsonValue::Kind::String);
        text.text = kdbxmill::SecretBytes(std::string_view(value.data(), value.size()));
        return add(std::move(text));
    }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(JsonValue::Kind::Object); }
    bool key(string_t& name)
    {
        open_.back()->members.push_back(JsonMember{std::string(name.data(), name.size()), JsonValue{}});
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JsonValue::Kind::Array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception&)
    {
        // The library's message is not shown; the byte it stopped at and what kind of fault it
        // was are enough to find the mistake.
        const std::size_t at = position == 0 ? 0 : position - 1;
        if (!kdbxmill::is_valid_utf8(last_token))
            return fail(fmt::format("invalid UTF-8 in the JSON text at byte {}", at));
        if (last_token.empty() || position > text_size_)
            return fail(fmt::format("the JSON text ends early at byte {}", at));
        return fail(fmt::format("invalid JSON at byte {}", at));
    }

    explicit Builder(std::size_t text_size) : text_size_(text_size) {}

    JsonValue root;
    std::string error;

private:
    static JsonValue of(JsonValue::Kind kind)
    {
        JsonValue value;
        value.kind = kind;
        return value;
    }

    bool fail(std::string text)
    {
        if (error.empty())
            error = std::move(text);
        return false;
    }

    // Where the next value goes: the root, the last key of the open object, or the open array.
    JsonValue& slot()
    {
        if (open_.empty())
            return root;
        JsonValue& container = *open_.back();
        if (container.kind == JsonValue::Kind::Object)
            return container.members.back().value;
        container.items.emplace_back();
        return container.items.back();
    }

    bool add(JsonValue value)
    {
        slot() = std::move(value);
        return true;
    }

    bool open(JsonValue::Kind kind)
    {
        if (open_.size() == max_json_depth)
            return fail(fmt::format("JSON nested deeper than {} levels", max_json_depth));
        JsonValue& container = slot();
        container.kind = kind;
        open_.push_back(&container);
        return true;
    }

    bool close()
    {
        open_.pop_back();
        return true;
    }

    std::size_t text_size_;
    // The containers being filled, outermost first. Pointers stay valid: a container's own
    // vector grows only while it is the innermost open one.
    std::vector<JsonValue*> open_;
};

// The reader keeps short strings inside its own frame; that stack memory is overwritten once
// the reader has returned.
[[gnu::noinline]] void scrub_reader_stack()
{
    char scratch[16384];
    kdbxmill::secure_wipe(scratch, sizeof scratch);
    asm volatile("" : : "r"(scratch) : "memory");
}

// The plain reader first: it reads the page's documents and describes the faults it meets. Past
// what it is sure of, the whole text is checked before the library reads it, so that the library
// reads only text it takes and never builds a message from the token it stopped in (a string cut
// short would be copied whole, more than once).
kdbxmill::Result<JsonValue, JsonReadError> read_plain_first(std::string_view text,
                                                            const std::span<const std::string_view>* keys)
{
    PlainJsonRead plain = read_plain_json_or_fault(text, keys);
    scrub_reader_stack();  // an escape is undone through a few bytes of stack
    if (auto* value = std::get_if<JsonValue>(&plain))
        return std::move(*value);
    if (auto* fault = std::get_if<PlainJsonFault>(&plain))
        return kdbxmill::fail(JsonReadError{std::move(fault->text)});
    if (auto fault = check_json_text(text))
        return kdbxmill::fail(JsonReadError{std::move(fault->text)});
    return read_json_through_library(text);
}

}  // namespace

kdbxmill::Result<JsonValue, JsonReadError> read_json(std::string_view text)
{
    return read_plain_first(text, nullptr);
}

kdbxmill::Result<JsonValue, JsonReadError> read_json_members(std::string_view text,
                                                             std::span<const std::string_view> keys)
{
    return read_plain_first(text, &keys);
}

kdbxmill::Result<JsonValue, JsonReadError> read_json_through_library(std::string_view text)
{
    Builder builder(text.size());
    bool read = false;
    try {
        read = ReaderJson::sax_parse(text.begin(), text.end(), &builder, ReaderJson::input_format_t::json, true, false);
    } catch (const std::bad_alloc&) {
        throw;  // out of memory ends the program as everywhere else
    } catch (...) {
        builder.error = "invalid JSON";
    }
    scrub_reader_stack();
    if (!read || !builder.error.empty())
        return kdbxmill::fail(JsonReadError{builder.error.empty() ? std::string("invalid JSON") : builder.error});
    // The library's lexer takes a NUL byte for the end of the text, and so would take the document
    // before one with anything after it. No JSON text holds a NUL outside a string (inside one the
    // lexer refuses it already), so one that got this far is the first byte that is not JSON.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return kdbxmill::fail(JsonReadError{fmt::format("invalid JSON at byte {}", nul)});
    return std::move(builder.root);
}

}  // namespace tarnwick::app
