#pragma once
// Parts of the export's data as JSON documents: nlohmann-json's value type over wiping memory
// (every string, node and container block is zeroed before it is freed, since the export holds
// the passwords in plain text), with objects as maps whose keys are unique (a repeated key keeps
// its last value) and ordered by byte value. The builder takes the events of the library's SAX
// reader, so that the library's exception texts never reach a user.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

// One document built from SAX events, value by value; a later value under a repeated key replaces
// the earlier one (which is freed, wiped, at once).
class ExportJsonBuilder {
public:
    // A value that opens no container, in the next place.
    void scalar(ExportJson value);
    void key(WipingString& name) { key_ = std::move(name); }
    void start(ExportJson container);
    void end() { open_.pop_back(); }
    // Whether a value was given and every container it opened is closed again.
    bool done() const { return started_ && open_.empty(); }
    std::size_t depth() const { return open_.size(); }
    // The document; the builder starts again empty.
    ExportJson take();

private:
    ExportJson& slot();

    ExportJson root_;
    bool started_ = false;
    WipingString key_;
    // The containers being filled, outermost first. A map's nodes never move, and an array's
    // elements move only while that array is the innermost open container.
    std::vector<ExportJson*> open_;
};

// The reader's own words for a fault the library stopped at: the byte and what kind of fault.
std::string describe_json_fault(std::size_t position, const std::string& last_token, std::size_t text_size);

// The library's reader keeps short strings inside its own frame; that stack memory is
// overwritten once it has returned.
void scrub_reader_stack();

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
