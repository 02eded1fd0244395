#pragma once
// Writing a reply as JSON text, in the order the caller writes the members. The text goes into a
// wiping buffer, since replies may carry secrets. A path that is not UTF-8 cannot be written: the
// writer remembers that, and finish() answers the JSON writer's text for it.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

inline constexpr std::string_view path_not_utf8_text = "path contains invalid UTF-8 characters";

class JsonWriter {
public:
    JsonWriter& null();
    JsonWriter& boolean(bool value);
    JsonWriter& number(std::uint64_t value);
    JsonWriter& number(std::int64_t value);
    // Text that is not UTF-8 is written with its broken parts replaced by U+FFFD.
    JsonWriter& string(std::string_view text);
    JsonWriter& path(const std::filesystem::path& path);
    JsonWriter& optional_string(const std::optional<std::string>& text);
    JsonWriter& optional_path(const std::optional<std::filesystem::path>& path);
    // JSON text written elsewhere, put in as it is.
    JsonWriter& raw(std::string_view json);

    JsonWriter& begin_object();
    JsonWriter& key(std::string_view name);
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();

    // Room for this many bytes of text in all, so that a writer that knows its size grows once.
    JsonWriter& reserve(std::size_t bytes)
    {
        out_.reserve(bytes);
        return *this;
    }

    // The text, or the failure of a value that could not be written.
    kdbxmill::Result<kdbxmill::SecretBytes, std::string> finish() &&;

private:
    void before_value();
    // Within the capacity the bytes are copied in place; beyond it the buffer grows as extend
    // grows it.
    void put(std::string_view text)
    {
        const std::span<std::uint8_t> room = out_.spare();
        if (room.size() < text.size())
            return out_.extend(text);
        if (!text.empty())
            std::memcpy(room.data(), text.data(), text.size());
        out_.commit(text.size());
    }
    // The text quoted and escaped; false, with nothing written, when it is not UTF-8.
    bool put_escaped(std::string_view text);

    kdbxmill::SecretBytes out_;
    // One flag per open container: whether a value was written in it yet.
    std::vector<bool> written_;
    bool after_key_ = false;
    std::optional<std::string> failure_;
};

// A whole reply that is one JSON string (error texts, secrets).
kdbxmill::SecretBytes json_string(std::string_view text);

}  // namespace tarnwick::app
