#pragma once
// Reading JSON into the page's records. Every failure names the place it happened
// ("missing field `status`", "invalid type at `fields[2].protected`: expected a boolean, found a
// string"); the bridge puts the command's name in front of it.
#include "logic/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

// The first decoding error met, with the path to the value that caused it.
class DecodeError {
public:
    bool failed() const { return !message_.empty(); }
    const std::string& message() const { return message_; }
    void fail(std::string message)
    {
        if (message_.empty())
            message_ = std::move(message);
    }

private:
    std::string message_;
};

std::string join_path(std::string_view base, std::string_view key);
void expect_failure(DecodeError& err, std::string_view path, std::string_view want, const Json& got);

void decode_value(const Json& j, std::string& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, bool& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, std::uint64_t& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, std::int64_t& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, Json& out, std::string_view path, DecodeError& err);

template <class T>
void decode_value(const Json& j, std::optional<T>& out, std::string_view path, DecodeError& err)
{
    if (j.is_null()) {
        out.reset();
        return;
    }
    T value{};
    decode_value(j, value, path, err);
    out = std::move(value);
}

template <class T>
void decode_value(const Json& j, std::vector<T>& out, std::string_view path, DecodeError& err)
{
    if (!j.is_array()) {
        expect_failure(err, path, "a list", j);
        return;
    }
    out.clear();
    out.reserve(j.items().size());
    // One buffer for every item's path: a list of ten thousand rows would otherwise make as many
    // strings that only an error ever reads.
    std::string at(path);
    const std::size_t base = at.size();
    for (std::size_t i = 0; i < j.items().size() && !err.failed(); ++i) {
        at.resize(base);
        at += '[';
        at += std::to_string(i);
        at += ']';
        T value{};
        decode_value(j.items()[i], value, at, err);
        out.push_back(std::move(value));
    }
}

// The members of one object, read by key: a required key that is absent fails, an optional one
// reads as none, and keys the page does not know are ignored.
class Fields {
public:
    Fields(const Json& j, std::string_view path, DecodeError& err);

    bool ok() const { return object_ != nullptr && !err_.failed(); }

    template <class T>
    void req(std::string_view key, T& out)
    {
        if (!object_ || err_.failed())
            return;
        const Json* v = object_->find(key);
        if (!v) {
            err_.fail("missing field `" + join_path(path_, key) + "`");
            return;
        }
        decode_value(*v, out, field_path(key), err_);
    }

    template <class T>
    void opt(std::string_view key, std::optional<T>& out)
    {
        out.reset();
        if (!object_ || err_.failed())
            return;
        if (const Json* v = object_->find(key))
            decode_value(*v, out, field_path(key), err_);
    }

    // A key whose absence means the type's default (lists empty, flags false).
    template <class T>
    void or_default(std::string_view key, T& out)
    {
        if (!object_ || err_.failed())
            return;
        if (const Json* v = object_->find(key); v && !v->is_null())
            decode_value(*v, out, field_path(key), err_);
    }

    const Json* raw(std::string_view key) const { return object_ ? object_->find(key) : nullptr; }
    const std::string& path() const { return path_; }
    DecodeError& error() { return err_; }

private:
    // The path of a member, in a buffer of this object's that the next member reuses: it is read
    // while that member is decoded, and only an error keeps a copy.
    std::string_view field_path(std::string_view key)
    {
        field_path_.clear();
        if (!path_.empty()) {
            field_path_ += path_;
            field_path_ += '.';
        }
        field_path_ += key;
        return field_path_;
    }

    const Json* object_ = nullptr;
    std::string path_;
    std::string field_path_;
    DecodeError& err_;
};

// The tag of a tagged object ("state", "outcome", ...); empty with the error set when missing.
std::string read_tag(const Json& j, std::string_view tag, std::string_view path, DecodeError& err);
void unknown_variant(DecodeError& err, std::string_view path, std::string_view tag, std::string_view value);

template <class T>
Outcome<T> decode_as(const Json& j)
{
    DecodeError err;
    T value{};
    decode_value(j, value, "", err);
    if (err.failed())
        return Failure{err.message()};
    return value;
}

} // namespace tarnwick::ui
