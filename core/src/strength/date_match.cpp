// Years and dates: a recent year (1900 to 2019) anywhere, and dates of 4 to 8 digits without
// separators or 6 to 10 characters with two equal separators, read as day, month and year in
// the orders people write them.

#include <algorithm>
#include <array>
#include <cstdlib>

#include "strength/matching.hpp"

namespace tarnwick::strength {
namespace {

constexpr int date_min_year = 1000;
constexpr int date_max_year = 2050;

// Where the second and third numbers start in a date of 4 to 8 digits, for each way of splitting.
const std::vector<std::pair<std::size_t, std::size_t>>& date_splits(std::size_t length)
{
    static const std::array<std::vector<std::pair<std::size_t, std::size_t>>, 9> splits = {{
        {},
        {},
        {},
        {},
        {{1, 2}, {2, 3}},                  // 1 1 91, 91 1 1
        {{1, 3}, {2, 3}},                  // 1 11 91, 11 1 91
        {{1, 2}, {2, 4}, {4, 5}},          // 1 1 1991, 11 11 91, 1991 1 1
        {{1, 3}, {2, 3}, {4, 5}, {4, 6}},  // 1 11 1991, 11 1 1991, 1991 1 11, 1991 11 1
        {{2, 4}, {4, 6}},                  // 11 11 1991, 1991 11 11
    }};
    return splits[length];
}

bool all_digits(TextView text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

int number(TextView digits)
{
    int value = 0;
    for (const char32_t c : digits)
        value = value * 10 + static_cast<int>(c - U'0');
    return value;
}

// The white space of a regular expression's "\s" (Unicode's White_Space less U+0085, plus the
// byte-order mark) and "/", "\", "_", "." and "-".
bool is_date_separator(char32_t c)
{
    switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ': case U'\u00A0': case U'\u1680':
    case U'\u2028': case U'\u2029': case U'\u202F': case U'\u205F': case U'\u3000': case U'\uFEFF':
    case U'/': case U'\\': case U'_': case U'.': case U'-':
        return true;
    default:
        return c >= U'\u2000' && c <= U'\u200A';
    }
}

std::optional<std::pair<int, int>> map_ints_to_dm(int first, int second)
{
    for (const auto& [day, month] : {std::pair{first, second}, std::pair{second, first}})
        if (day >= 1 && day <= 31 && month >= 1 && month <= 12)
            return std::pair{day, month};
    return std::nullopt;
}

int two_to_four_digit_year(int year)
{
    if (year > 99)
        return year;
    return year > 50 ? year + 1900 : year + 2000;
}

Match date_at(std::size_t i, std::size_t j, const DayMonthYear& date, bool separator)
{
    Match match;
    match.pattern = Pattern::Date;
    match.i = i;
    match.j = j;
    match.year = date.year;
    match.has_separator = separator;
    return match;
}

// "1/1/91" to "11/11/1991": up to 4 digits, a separator, 1 or 2 digits, the same separator, up to
// 4 digits.
std::optional<DayMonthYear> separated_date(TextView token)
{
    std::size_t first = 0;
    while (first < token.size() && is_ascii_digit(token[first]))
        ++first;
    if (first < 1 || first > 4 || first + 1 >= token.size() || !is_date_separator(token[first]))
        return std::nullopt;
    const char32_t separator = token[first];
    std::size_t second = first + 1;
    while (second < token.size() && is_ascii_digit(token[second]))
        ++second;
    const std::size_t second_length = second - first - 1;
    if (second_length < 1 || second_length > 2 || second >= token.size() || token[second] != separator)
        return std::nullopt;
    const TextView third = token.substr(second + 1);
    if (third.size() > 4 || !all_digits(third))
        return std::nullopt;
    return map_ints_to_dmy(number(token.substr(0, first)), number(token.substr(first + 1, second_length)),
                           number(third));
}

}  // namespace

std::optional<DayMonthYear> map_ints_to_dmy(int first, int second, int third)
{
    // A year is never in the middle, nor is nought.
    if (second > 31 || second <= 0)
        return std::nullopt;
    int over_12 = 0, over_31 = 0, under_1 = 0;
    for (const int value : {first, second, third}) {
        if ((value > 99 && value < date_min_year) || value > date_max_year)
            return std::nullopt;
        over_31 += value > 31;
        over_12 += value > 12;
        under_1 += value <= 0;
    }
    if (over_31 >= 2 || over_12 == 3 || under_1 >= 2)
        return std::nullopt;

    // A four-digit year last or first; with one, the rest must be a day and a month.
    const std::array<std::pair<int, std::pair<int, int>>, 2> year_splits = {{
        {third, {first, second}},
        {first, {second, third}},
    }};
    for (const auto& [year, rest] : year_splits) {
        if (year >= date_min_year && year <= date_max_year) {
            const auto dm = map_ints_to_dm(rest.first, rest.second);
            if (!dm)
                return std::nullopt;
            return DayMonthYear{dm->first, dm->second, year};
        }
    }
    // Otherwise a two-digit year, last or first.
    for (const auto& [year, rest] : year_splits)
        if (const auto dm = map_ints_to_dm(rest.first, rest.second))
            return DayMonthYear{dm->first, dm->second, two_to_four_digit_year(year)};
    return std::nullopt;
}

std::vector<Match> recent_year_match(TextView password)
{
    std::vector<Match> matches;
    std::size_t at = 0;
    while (at + 4 <= password.size()) {
        const TextView token = password.substr(at, 4);
        const bool year = all_digits(token) && token[0] <= U'2' &&
                          ((token[0] == U'1' && token[1] == U'9') ||
                           (token[0] == U'2' && token[1] == U'0' && (token[2] == U'0' || token[2] == U'1')));
        if (!year) {
            ++at;
            continue;
        }
        Match match;
        match.pattern = Pattern::RecentYear;
        match.i = at;
        match.j = at + 3;
        match.year = number(token);
        matches.push_back(std::move(match));
        at += 4;
    }
    return matches;
}

std::vector<Match> date_match(TextView password, int reference_year)
{
    std::vector<Match> matches;
    const std::size_t n = password.size();
    for (std::size_t i = 0; i + 4 <= n; ++i) {
        for (std::size_t j = i + 3; j <= i + 7 && j < n; ++j) {
            const TextView token = password.substr(i, j - i + 1);
            if (!all_digits(token))
                continue;
            // Of the readings, the one whose year is nearest the reference year.
            std::optional<DayMonthYear> best;
            for (const auto& [k, l] : date_splits(token.size())) {
                const auto date =
                    map_ints_to_dmy(number(token.substr(0, k)), number(token.substr(k, l - k)), number(token.substr(l)));
                if (date && (!best || std::abs(date->year - reference_year) < std::abs(best->year - reference_year)))
                    best = date;
            }
            if (best)
                matches.push_back(date_at(i, j, *best, false));
        }
    }
    for (std::size_t i = 0; i + 6 <= n; ++i) {
        for (std::size_t j = i + 5; j <= i + 9 && j < n; ++j) {
            if (const auto date = separated_date(password.substr(i, j - i + 1)))
                matches.push_back(date_at(i, j, *date, true));
        }
    }
    // A date inside a longer one ("15_06_04" in "2015_06_04") is noise.
    std::vector<Match> kept;
    for (std::size_t a = 0; a < matches.size(); ++a) {
        const bool inside = std::any_of(matches.begin(), matches.end(), [&](const Match& other) {
            return &other != &matches[a] && other.i <= matches[a].i && other.j >= matches[a].j;
        });
        if (!inside)
            kept.push_back(matches[a]);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Match& a, const Match& b) { return a.i != b.i ? a.i < b.i : a.j < b.j; });
    return kept;
}

}  // namespace tarnwick::strength
