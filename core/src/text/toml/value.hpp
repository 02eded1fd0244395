#pragma once
// The values of a TOML document. Integers cover -2^63 to 2^64-1 exactly, because the settings
// hold unsigned 64-bit numbers; tables keep the order in which their keys were written, which the
// writer follows.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick::toml {

// Byte offsets into the text a value was read from; empty for values built in memory.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool known() const { return end > begin; }
};

// A whole number in -2^63 ..= 2^64-1 as a sign and a magnitude; zero is never negative.
struct Integer {
    std::uint64_t magnitude = 0;
    bool negative = false;

    static Integer from_unsigned(std::uint64_t value) { return {value, false}; }
    static Integer from_signed(std::int64_t value);
    std::optional<std::uint64_t> as_unsigned() const;
    std::optional<std::int64_t> as_signed() const;
    std::string to_string() const;

    friend bool operator==(const Integer&, const Integer&) = default;
};

struct LocalDate {
    int year = 0;   // 0..9999
    int month = 1;  // 1..12
    int day = 1;    // 1..31, valid for the month
    friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

struct LocalTime {
    int hour = 0;
    int minute = 0;
    int second = 0;             // 0..60 (a leap second is allowed)
    std::uint32_t nanos = 0;    // digits past the ninth are dropped, not rounded
    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// The four date and time forms: offset date-time (date, time and offset), local date-time (date
// and time), local date, local time.
struct DateTime {
    std::optional<LocalDate> date;
    std::optional<LocalTime> time;
    std::optional<int> offset_minutes;  // "Z" is 0

    // RFC 3339 text: "1979-05-27T07:32:00.5-07:00", "07:32:00", ...
    std::string to_string() const;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

class Value;

struct Array {
    std::vector<Value> items;
    bool of_headers = false;  // made by [[header]] sections, so more of them may follow
};

// How a table came to be, which decides whether a later header or dotted key may add to it.
enum class TableOrigin {
    Implicit,  // named only as the parent of a header: a header may still define it
    Header,    // defined by a [header] or as an element of an [[array of tables]]
    Dotted,    // made by a dotted key
    Inline,    // an inline table: closed once written
};

class Table {
public:
    struct Entry;

    Table() = default;
    Table(const Table& other);
    Table& operator=(const Table& other);
    Table(Table&& other) noexcept;
    Table& operator=(Table&& other) noexcept;
    ~Table();

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Appends; the key must not be present yet.
    Value& insert(std::string key, Value value, Span key_span = {});

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const;
    bool empty() const;

    TableOrigin origin = TableOrigin::Header;
    Span span;  // where the table is defined: its header, its dotted key or its braces

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

class Value {
public:
    using Data = std::variant<std::string, Integer, double, bool, DateTime, Array, Table>;

    Value() : data_(std::string()) {}
    template <class T>
        requires std::is_constructible_v<Data, T&&>
    Value(T&& data, Span span = {}) : data_(std::forward<T>(data)), span_(span) {}

    template <class T> bool is() const { return std::holds_alternative<T>(data_); }
    template <class T> const T* get() const { return std::get_if<T>(&data_); }
    template <class T> T* get() { return std::get_if<T>(&data_); }
    const Data& data() const { return data_; }

    Span span() const { return span_; }

private:
    Data data_;
    Span span_;
};

struct Table::Entry {
    std::string key;
    Value value;
    Span key_span;
};

inline std::size_t Table::size() const { return entries_.size(); }
inline bool Table::empty() const { return entries_.empty(); }

// Equal as TOML data: spans and origins are ignored, and NaN equals NaN (the writer and the
// reader must agree on it like on any other float).
bool operator==(const Value& a, const Value& b);
// The shortest text that reads back as the same float, always with a fraction or an exponent
// ("1.0", "1e+20", "-inf", "nan").
std::string format_float(double value);
bool operator==(const Array& a, const Array& b);
bool operator==(const Table& a, const Table& b);

}  // namespace tarnwick::toml
