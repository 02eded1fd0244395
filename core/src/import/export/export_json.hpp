#pragma once
// The export's data as a JSON document: nlohmann-json's value type over wiping memory (every
// string, node and container block is zeroed before it is freed, since the export holds the
// passwords in plain text), with objects as maps whose keys are unique (a repeated key keeps its
// last value) and ordered by byte value. Read through the library's SAX reader, so that the
// nesting is limited and the library's exception texts never reach a user.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::imports {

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
using ExportJson = nlohmann::basic_json<std::map, std::vector, WipingString, bool, std::int64_t, std::uint64_t,
                                        double, WipingAllocator>;

// Containers nested deeper than this are refused.
inline constexpr std::size_t max_export_depth = 128;

// The document, or a description of its first fault ("invalid JSON at byte 7", ...).
kdbxmill::Result<ExportJson, std::string> read_export_json(std::span<const std::uint8_t> text);

// Lookups by the reader's rules: exact keys, and a value of another JSON type counts as absent.
const ExportJson* member(const ExportJson& object, std::string_view key);
std::optional<std::string_view> text_member(const ExportJson& object, std::string_view key);
const ExportJson* object_member(const ExportJson& object, std::string_view key);
const ExportJson* array_member(const ExportJson& object, std::string_view key);
// A whole number in the signed 64-bit range: written without fraction or exponent.
std::optional<std::int64_t> as_integer(const ExportJson& value);
std::optional<std::int64_t> integer_member(const ExportJson& object, std::string_view key);
std::string_view text_of(const ExportJson& string);

}  // namespace tarnwick::imports
