// Words of the ranked dictionaries: as written (any letter case), reversed, and with look-alike
// characters read as the letters they stand for.

#include <algorithm>
#include <set>

#include "strength/matching.hpp"

namespace tarnwick::strength {
namespace {

void sort_by_position(std::vector<Match>& matches)
{
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& a, const Match& b) { return a.i != b.i ? a.i < b.i : a.j < b.j; });
}

// Every dictionary word lower[i..j] with i <= j < n, each start passing `wanted`: the built-in
// dictionaries first, then the caller's words. The lowered text can be longer than the password
// (a character whose lower case is two), and is then read at the password's positions.
template <class Wanted, class Found>
void each_word(TextView lower, std::size_t n, const MatchContext& context, Wanted&& wanted, Found&& found)
{
    for (const WordTrie* trie : {&context.builtin, &context.user_inputs}) {
        for (std::size_t i = 0; i < n && i < lower.size(); ++i) {
            if (!wanted(i))
                continue;
            trie->each_prefix(lower.substr(i, n - i), [&](std::size_t length, std::span<const DictionaryEntry> entries) {
                for (const DictionaryEntry& entry : entries)
                    found(i, i + length - 1, entry);
            });
        }
    }
}

Match dictionary_match_at(std::size_t i, std::size_t j, const DictionaryEntry& entry)
{
    Match match;
    match.pattern = Pattern::Dictionary;
    match.i = i;
    match.j = j;
    match.dictionary = entry.dictionary;
    match.rank = entry.rank;
    return match;
}

std::vector<Match> words_of(TextView password, const MatchContext& context)
{
    const Text lower = lowercase(password);
    std::vector<Match> matches;
    each_word(
        view(lower), password.size(), context, [](std::size_t) { return true; },
        [&](std::size_t i, std::size_t j, const DictionaryEntry& entry) {
            matches.push_back(dictionary_match_at(i, j, entry));
        });
    sort_by_position(matches);
    return matches;
}

// The letters and the characters that stand for them, in the order the readings are tried.
const SubstitutionTable& look_alikes()
{
    static const SubstitutionTable table = {
        {U'a', {U'4', U'@'}}, {U'b', {U'8'}},
        {U'c', {U'(', U'{', U'[', U'<'}}, {U'e', {U'3'}},
        {U'g', {U'6', U'9'}}, {U'i', {U'1', U'!', U'|'}},
        {U'l', {U'1', U'|', U'7'}}, {U'o', {U'0'}},
        {U's', {U'$', U'5'}}, {U't', {U'+', U'7'}},
        {U'x', {U'%'}}, {U'z', {U'2'}},
    };
    return table;
}

Text translate(TextView password, const std::vector<Substitution>& substitutions)
{
    Text subbed(password.begin(), password.end());
    for (char32_t& c : subbed) {
        const auto found = std::find_if(substitutions.begin(), substitutions.end(),
                                        [c](const Substitution& s) { return s.subbed == c; });
        if (found != substitutions.end())
            c = found->letter;
    }
    return subbed;
}

bool holds_look_alike(TextView text, const std::vector<Substitution>& substitutions)
{
    return std::any_of(text.begin(), text.end(), [&](char32_t c) {
        return std::any_of(substitutions.begin(), substitutions.end(),
                           [c](const Substitution& s) { return s.subbed == c; });
    });
}

// The l33t matches under one reading of the look-alikes: words that need at least one of them.
void l33t_words(TextView password, const std::vector<Substitution>& reading, const MatchContext& context,
                std::vector<Match>& matches)
{
    const std::size_t n = password.size();
    const Text lower = lowercase(view(translate(password, reading)));
    // When lowering kept every position, a word needs a look-alike exactly when one lies within
    // it, which also skips the starts with none ahead.
    const bool aligned = lower.size() == n;
    std::vector<std::size_t> next_look_alike(n + 1, n);
    for (std::size_t p = n; p-- > 0;)
        next_look_alike[p] = holds_look_alike(password.substr(p, 1), reading) ? p : next_look_alike[p + 1];

    each_word(
        view(lower), n, context, [&](std::size_t i) { return !aligned || next_look_alike[i] < n; },
        [&](std::size_t i, std::size_t j, const DictionaryEntry& entry) {
            const TextView token = password.substr(i, j - i + 1);
            if (token.size() < 2)
                return;
            if (aligned ? next_look_alike[i] > j : view(lowercase(token)) == view(lower).substr(i, j - i + 1))
                return;
            Match match = dictionary_match_at(i, j, entry);
            match.l33t = true;
            for (const Substitution& s : reading)
                if (token.find(s.subbed) != TextView::npos)
                    match.substitutions.push_back(s);
            matches.push_back(std::move(match));
        });
}

}  // namespace

std::vector<Match> dictionary_match(TextView password, const MatchContext& context)
{
    return words_of(password, context);
}

std::vector<Match> reverse_dictionary_match(TextView password, const MatchContext& context)
{
    const Text reversed(password.rbegin(), password.rend());
    std::vector<Match> matches = words_of(view(reversed), context);
    const std::size_t last = password.size() - 1;
    for (Match& match : matches) {
        const std::size_t i = last - match.j;
        match.j = last - match.i;
        match.i = i;
        match.reversed = true;
    }
    sort_by_position(matches);
    return matches;
}

SubstitutionTable relevant_substitutions(TextView password)
{
    SubstitutionTable relevant;
    for (const auto& [letter, subs] : look_alikes()) {
        std::vector<char32_t> present;
        for (const char32_t sub : subs)
            if (password.find(sub) != TextView::npos)
                present.push_back(sub);
        if (!present.empty())
            relevant.emplace_back(letter, std::move(present));
    }
    return relevant;
}

std::vector<std::vector<Substitution>> enumerate_substitutions(const SubstitutionTable& table)
{
    std::vector<std::vector<Substitution>> readings{{}};
    for (const auto& [letter, subs] : table) {
        std::vector<std::vector<Substitution>> next;
        for (const char32_t sub : subs) {
            for (const auto& reading : readings) {
                const auto taken = std::find_if(reading.begin(), reading.end(),
                                                [sub](const Substitution& s) { return s.subbed == sub; });
                if (taken == reading.end()) {
                    next.push_back(reading);
                    next.back().push_back({sub, letter});
                } else {
                    // The look-alike already stands for another letter: keep that reading, and
                    // add one where it stands for this letter instead.
                    next.push_back(reading);
                    auto alternative = reading;
                    alternative.erase(alternative.begin() + (taken - reading.begin()));
                    alternative.push_back({sub, letter});
                    next.push_back(std::move(alternative));
                }
            }
        }
        // The first of equal readings stays, in place.
        std::set<std::vector<std::pair<char32_t, char32_t>>> seen;
        readings.clear();
        for (auto& reading : next) {
            std::vector<std::pair<char32_t, char32_t>> key;
            for (const Substitution& s : reading)
                key.emplace_back(s.subbed, s.letter);
            if (seen.insert(std::move(key)).second)
                readings.push_back(std::move(reading));
        }
    }
    return readings;
}

std::vector<Match> l33t_match(TextView password, const MatchContext& context)
{
    std::vector<Match> matches;
    for (const auto& reading : enumerate_substitutions(relevant_substitutions(password))) {
        if (reading.empty())
            break;
        l33t_words(password, reading, context, matches);
    }
    sort_by_position(matches);
    return matches;
}

}  // namespace tarnwick::strength
