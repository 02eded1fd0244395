#include "sync/time_text.hpp"

#include <array>

#include <fmt/format.h>

namespace tarnwick::sync {

std::string time_text(const kdbxmill::Timestamp& instant)
{
    const kdbxmill::CivilTime civil = instant.civil();
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", civil.year, civil.month, civil.day, civil.hour,
                       civil.minute, civil.second, civil.nanos / 1'000'000);
}

std::string backup_timestamp(const system::Clock& clock)
{
    return time_text(clock.now());
}

namespace {

// The digit fields of a time text: where each starts, how long it is, its least and greatest value.
struct DigitField {
    std::size_t at;
    std::size_t length;
    int least;
    int most;
};

constexpr std::array<DigitField, 7> digit_fields{{
    {0, 4, 0, 9999},  // year
    {4, 2, 1, 12},    // month
    {6, 2, 1, 31},    // day
    {9, 2, 0, 23},    // hour
    {11, 2, 0, 59},   // minute
    {13, 2, 0, 59},   // second
    {16, 3, 0, 999},  // millisecond
}};

}  // namespace

bool is_time_text(std::string_view text)
{
    if (text.size() != time_text_length || text[8] != 'T' || text[15] != '.' || text[19] != 'Z')
        return false;
    for (const DigitField& field : digit_fields) {
        int value = 0;
        for (std::size_t i = field.at; i < field.at + field.length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        if (value < field.least || value > field.most)
            return false;
    }
    return true;
}

}  // namespace tarnwick::sync
