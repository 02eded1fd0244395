#pragma once
// The pattern matchers. Each reports its matches ordered by (i, j), ties in its own order; the
// search's choice between equally good matches depends on that order, so it is kept exact.

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "strength/match.hpp"

namespace tarnwick::strength {

std::vector<Match> dictionary_match(TextView password, const MatchContext& context);
std::vector<Match> reverse_dictionary_match(TextView password, const MatchContext& context);
std::vector<Match> l33t_match(TextView password, const MatchContext& context);
std::vector<Match> spatial_match(TextView password);
std::vector<Match> repeat_match(TextView password, const MatchContext& context);
std::vector<Match> sequence_match(TextView password);
std::vector<Match> recent_year_match(TextView password);
std::vector<Match> date_match(TextView password, int reference_year);

// All of them, in the order above, then ordered by (i, j) keeping that order for ties.
std::vector<Match> omnimatch(TextView password, const MatchContext& context);

// The letters' look-alikes, and the ways of reading the password's look-alikes as letters: each
// way maps look-alike characters to letters, every one at most once.
using SubstitutionTable = std::vector<std::pair<char32_t, std::vector<char32_t>>>;
SubstitutionTable relevant_substitutions(TextView password);

// One reading: at most one look-alike for each of the 12 letters that have some.
class Reading {
public:
    Reading() = default;
    Reading(std::initializer_list<Substitution> pairs)
    {
        for (const Substitution& s : pairs)
            push_back(s);
    }
    const Substitution* begin() const { return pairs_.data(); }
    const Substitution* end() const { return pairs_.data() + size_; }
    const Substitution& operator[](std::size_t k) const { return pairs_[k]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void push_back(Substitution s) { pairs_.at(size_++) = s; }
    void erase(const Substitution* at)
    {
        std::copy(at + 1, end(), pairs_.begin() + (at - begin()));
        --size_;
    }
    friend bool operator==(const Reading& a, const Reading& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

private:
    std::array<Substitution, 12> pairs_{};
    std::size_t size_ = 0;
};

std::vector<Reading> enumerate_substitutions(const SubstitutionTable& table);

// Whether the text is a date of one of the shapes read (day, month and year in some order).
struct DayMonthYear {
    int day;
    int month;
    int year;
};
std::optional<DayMonthYear> map_ints_to_dmy(int first, int second, int third);

}  // namespace tarnwick::strength
