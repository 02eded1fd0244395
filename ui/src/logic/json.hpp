#pragma once
// A small JSON value for the bridge: objects keep their key order (argument objects are written in
// the order the page builds them) and parse errors are plain texts rather than exceptions.
#include "logic/outcome.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::ui {

class Json {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };
    using Members = std::vector<std::pair<std::string, Json>>;

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool b) : kind_(Kind::Bool), bool_(b) {}
    Json(int n) : kind_(Kind::Number), number_(n) {}
    Json(unsigned n) : kind_(Kind::Number), number_(n) {}
    Json(std::int64_t n) : kind_(Kind::Number), number_(static_cast<double>(n)) {}
    Json(std::uint64_t n) : kind_(Kind::Number), number_(static_cast<double>(n)) {}
    Json(double n) : kind_(Kind::Number), number_(n) {}
    Json(const char* s) : kind_(Kind::String), string_(s) {}
    Json(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
    Json(std::string_view s) : kind_(Kind::String), string_(s) {}

    static Json array(std::vector<Json> items = {});
    static Json object(Members members = {});

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_bool() const { return kind_ == Kind::Bool; }
    bool is_number() const { return kind_ == Kind::Number; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_object() const { return kind_ == Kind::Object; }

    bool as_bool() const { return bool_; }
    double as_number() const { return number_; }
    const std::string& as_string() const { return string_; }
    const std::vector<Json>& items() const { return items_; }
    const Members& members() const { return members_; }

    // The member of that key, or null when absent (or when this is no object).
    const Json* find(std::string_view key) const;
    // Sets a member, replacing one of the same key in place.
    Json& set(std::string_view key, Json value);
    Json& push(Json value);

    std::string dump() const;
    // The length of dump()'s text.
    std::size_t dumped_size() const;
    // Zeros every text inside (keys stay), for argument objects that carried a secret.
    void wipe_texts();
    static Outcome<Json> parse(std::string_view text);

    friend bool operator==(const Json& a, const Json& b);

private:
    void dump_to(std::string& out) const;

    Kind kind_ = Kind::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<Json> items_;
    Members members_;
};

// What a JSON value is, in the words of decoder messages ("a string", "null", ...).
std::string_view json_kind_name(const Json& value);
void append_json_string(std::string& out, std::string_view text);

} // namespace tarnwick::ui
