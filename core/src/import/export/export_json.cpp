/*
 * Builds a JSON value from parser events and answers typed lookups on finished values. Both scalar
 * and start ask slot for the next value's place: the root, the current key of an open object, or a
 * new last element of an open array. start also remembers that place, so later values land inside
 * it until the matching end. The lookups hand out pointers and views into the document, so the
 * document must outlive them.
 */
#include "import/export/export_json.hpp"

#include <limits>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace tarnwick::imports {

void ExportJsonBuilder::scalar(ExportJson value)
{
    slot() = std::move(value);
}

void ExportJsonBuilder::start(ExportJson container)
{
    ExportJson& placed = slot();
    placed = std::move(container);
    open_.push_back(&placed);
}

ExportJson ExportJsonBuilder::take()
{
    ExportJson document = std::move(root_);
    root_ = ExportJson();
    started_ = false;
    open_.clear();
    return document;
}

ExportJson& ExportJsonBuilder::slot()
{
    if (open_.empty()) {
        started_ = true;
        return root_;
    }
    ExportJson& container = *open_.back();
    // A repeated key yields its existing node, which the caller's assignment then overwrites.
    if (container.is_object())
        return container[key_];
    container.push_back(ExportJson());
    return container.back();
}

std::string describe_json_fault(std::size_t position, const std::string& last_token, std::size_t text_size)
{
    // The position counts from 1, so position 5 is byte 4; the test keeps 0 from wrapping round.
    const std::size_t at = position == 0 ? 0 : position - 1;
    if (!kdbxmill::is_valid_utf8(last_token))
        return fmt::format("invalid UTF-8 in the JSON text at byte {}", at);
    if (last_token.empty() || position > text_size)
        return fmt::format("the JSON text ends early at byte {}", at);
    return fmt::format("invalid JSON at byte {}", at);
}

// Kept out of line so that the array lies below the caller's frame, where the finished reader's
// frames were.
[[gnu::noinline]] void scrub_reader_stack()
{
    char scratch[16384];
    kdbxmill::secure_wipe(scratch, sizeof scratch);
    asm volatile("" : : "r"(scratch) : "memory");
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
    // This test also holds for unsigned numbers, so the range check above has to come first.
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
    // get_ref throws for a value that is not a string; callers check the type beforehand.
    const auto& text = string.get_ref<const WipingString&>();
    return {text.data(), text.size()};
}

}  // namespace tarnwick::imports
