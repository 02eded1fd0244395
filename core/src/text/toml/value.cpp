/*
 * Turns TOML values into text, compares them, and keeps a table's entries findable by key.
 * Integers move between sign-and-magnitude form and the built-in types, giving nothing when the
 * target cannot hold them. A table pairs an ordered entry list with a map from key to position,
 * and an insert updates both. Value, array and table equality call one another down through nested
 * data.
 */
#include "text/toml/value.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tarnwick::toml {

Integer Integer::from_signed(std::int64_t value)
{
    if (value >= 0)
        return {static_cast<std::uint64_t>(value), false};
    // Negating in unsigned arithmetic keeps -2^63 exact.
    return {0 - static_cast<std::uint64_t>(value), true};
}

std::optional<std::uint64_t> Integer::as_unsigned() const
{
    if (negative)
        return std::nullopt;
    return magnitude;
}

std::optional<std::int64_t> Integer::as_signed() const
{
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative)
        return magnitude <= max ? std::optional<std::int64_t>(static_cast<std::int64_t>(magnitude))
                                : std::nullopt;
    // A magnitude of exactly 2^63 passes, since -2^63 fits; the unsigned negation below maps it to
    // itself and the cast gives the minimum.
    if (magnitude > max + 1)
        return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
}

std::string Integer::to_string() const
{
    return negative ? fmt::format("-{}", magnitude) : fmt::format("{}", magnitude);
}

std::string DateTime::to_string() const
{
    std::string out;
    if (date)
        out += fmt::format("{:04}-{:02}-{:02}", date->year, date->month, date->day);
    if (date && time)
        out += 'T';
    if (time) {
        out += fmt::format("{:02}:{:02}:{:02}", time->hour, time->minute, time->second);
        if (time->nanos != 0) {
            // Padding to nine digits keeps leading zeros: 1000000 nanoseconds becomes "001000000",
            // then "001" once trailing zeros go.
            std::string fraction = fmt::format("{:09}", time->nanos);
            fraction.erase(fraction.find_last_not_of('0') + 1);
            out += '.';
            out += fraction;
        }
    }
    if (offset_minutes) {
        const int minutes = *offset_minutes;
        // The sign is written separately because division loses it under an hour: -30 / 60 is 0,
        // yet the text must be "-00:30".
        if (minutes == 0)
            out += 'Z';
        else
            out += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                               std::abs(minutes) % 60);
    }
    return out;
}

// The index stores positions, not pointers, so a copied map fits the copied entries.
Table::Table(const Table& other) = default;
Table& Table::operator=(const Table& other) = default;
Table::Table(Table&& other) noexcept = default;
Table& Table::operator=(Table&& other) noexcept = default;
Table::~Table() = default;

const Value* Table::find(std::string_view key) const
{
    const auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].value;
}

Value* Table::find(std::string_view key)
{
    const auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].value;
}

Value& Table::insert(std::string key, Value value, Span key_span)
{
    // Runs before the push, while the size is still the new entry's position and the key has not
    // been moved from. The returned reference lasts only until a later insert reallocates the
    // entries.
    index_.emplace(key, entries_.size());
    entries_.push_back(Entry{std::move(key), std::move(value), key_span});
    return entries_.back().value;
}

std::string format_float(double value)
{
    std::string text = fmt::format("{}", value);
    // TOML needs a fraction or an exponent to tell a float from an integer.
    if (text.find_first_of(".eEna") == std::string::npos)
        text += ".0";
    return text;
}

namespace {

bool same_float(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Comparing bits keeps 0.0 and -0.0 apart, as their written forms differ.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

bool operator==(const Value& a, const Value& b)
{
    // Integer 1 and float 1.0 are therefore unequal.
    if (a.data().index() != b.data().index())
        return false;
    if (const double* x = a.get<double>())
        return same_float(*x, *b.get<double>());
    return a.data() == b.data();
}

bool operator==(const Array& a, const Array& b)
{
    return a.items == b.items;
}

bool operator==(const Table& a, const Table& b)
{
    // Key order carries no meaning in TOML (the writer puts plain values before sections).
    if (a.size() != b.size())
        return false;
    // With equal sizes and unique keys, checking one direction is enough.
    for (const auto& entry : a.entries()) {
        const Value* other = b.find(entry.key);
        if (other == nullptr || !(entry.value == *other))
            return false;
    }
    return true;
}

}  // namespace tarnwick::toml
