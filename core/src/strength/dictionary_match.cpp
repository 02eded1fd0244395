// Words of the ranked dictionaries: as written (any letter case), reversed, and with look-alike
// characters read as the letters they stand for.

#include <algorithm>
#include <unordered_set>
#include <tuple>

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

struct ReadingHash {
    std::size_t operator()(const Reading& reading) const
    {
        std::size_t hash = reading.size();
        for (const Substitution& s : reading)
            hash = hash * 1000003 + (static_cast<std::size_t>(s.subbed) << 8 | s.letter);
        return hash;
    }
};

Text translate(TextView password, const Reading& substitutions)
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

// The l33t matches under one reading of the look-alikes, the literal way: translate, lower,
// look up, and keep the words that need a look-alike. Used when lowering moves positions.
void l33t_words_by_reading(TextView password, const Reading& reading, const MatchContext& context,
                           std::vector<Match>& matches)
{
    const Text lower = lowercase(view(translate(password, reading)));
    each_word(
        view(lower), password.size(), context, [](std::size_t) { return true; },
        [&](std::size_t i, std::size_t j, const DictionaryEntry& entry) {
            const TextView token = password.substr(i, j - i + 1);
            if (token.size() < 2 || view(lowercase(token)) == view(lower).substr(i, j - i + 1))
                return;
            Match match = dictionary_match_at(i, j, entry);
            match.l33t = true;
            for (const Substitution& s : reading)
                if (token.find(s.subbed) != TextView::npos)
                    match.substitutions.push_back(s);
            matches.push_back(std::move(match));
        });
}

// The same matches found in one pass for all readings at once: from each start, a walk of the
// trie that at each look-alike tries it as itself and as each letter it may stand for, keeping
// its choices consistent. A word found so stands for every reading that makes the same choices;
// its place among the matches is that of the first of them, as if each reading had been looked
// up in turn (the later readings would only repeat it).
class L33tWalk {
public:
    L33tWalk(TextView password, const Text& lower, const SubstitutionTable& table,
             const std::vector<Reading>& readings)
        : password_(password), lower_(lower), table_(table), readings_(readings)
    {
    }

    void run(const WordTrie& trie)
    {
        if (trie.root() == WordTrie::no_node)
            return;
        for (std::size_t i = 0; i < password_.size(); ++i) {
            start_ = i;
            walk(trie, trie.root(), i, false);
        }
    }

    // The matches found, ordered by position, then by their first reading, then by dictionary.
    std::vector<Match> take()
    {
        std::stable_sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) {
            return std::tuple(a.match.i, a.match.j, a.reading, a.match.dictionary) <
                   std::tuple(b.match.i, b.match.j, b.reading, b.match.dictionary);
        });
        std::vector<Match> matches;
        for (Found& f : found_)
            matches.push_back(std::move(f.match));
        return matches;
    }

private:
    struct Found {
        Match match;
        std::size_t reading;
    };
    static constexpr char32_t as_itself = 0;

    void walk(const WordTrie& trie, std::uint32_t node, std::size_t at, bool substituted)
    {
        if (at >= password_.size())
            return;
        const char32_t c = password_[at];
        const auto chosen = std::find_if(choices_.begin(), choices_.end(),
                                         [c](const Substitution& s) { return s.subbed == c; });
        if (chosen != choices_.end()) {
            step(trie, node, at, chosen->letter, substituted);
            return;
        }
        std::vector<char32_t> letters;
        for (const auto& [letter, subs] : table_)
            if (std::find(subs.begin(), subs.end(), c) != subs.end())
                letters.push_back(letter);
        if (letters.empty()) {
            step(trie, node, at, as_itself, substituted);
            return;
        }
        for (const char32_t letter : {as_itself}) {
            choices_.push_back({c, letter});
            step(trie, node, at, letter, substituted);
            choices_.pop_back();
        }
        for (const char32_t letter : letters) {
            choices_.push_back({c, letter});
            step(trie, node, at, letter, substituted);
            choices_.pop_back();
        }
    }

    void step(const WordTrie& trie, std::uint32_t node, std::size_t at, char32_t letter, bool substituted)
    {
        const std::uint32_t next = trie.child(node, letter == as_itself ? lower_[at] : letter);
        if (next == WordTrie::no_node)
            return;
        substituted = substituted || letter != as_itself;
        if (substituted && at > start_ && !trie.entries(next).empty())
            record(at, trie.entries(next));
        walk(trie, next, at + 1, substituted);
    }

    void record(std::size_t j, std::span<const DictionaryEntry> entries)
    {
        const auto reading = std::find_if(readings_.begin(), readings_.end(), [&](const auto& r) {
            return std::all_of(choices_.begin(), choices_.end(), [&](const Substitution& choice) {
                const auto taken = std::find_if(r.begin(), r.end(),
                                                [&](const Substitution& s) { return s.subbed == choice.subbed; });
                return taken == r.end() ? choice.letter == as_itself : taken->letter == choice.letter;
            });
        });
        if (reading == readings_.end())
            return;
        const TextView token = password_.substr(start_, j - start_ + 1);
        for (const DictionaryEntry& entry : entries) {
            Found f{dictionary_match_at(start_, j, entry), static_cast<std::size_t>(reading - readings_.begin())};
            f.match.l33t = true;
            for (const Substitution& s : *reading)
                if (token.find(s.subbed) != TextView::npos)
                    f.match.substitutions.push_back(s);
            found_.push_back(std::move(f));
        }
    }

    TextView password_;
    const Text& lower_;
    const SubstitutionTable& table_;
    const std::vector<Reading>& readings_;
    std::size_t start_ = 0;
    std::vector<Substitution> choices_;  // look-alikes met on the walk so far: a letter, or as_itself
    std::vector<Found> found_;
};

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

std::vector<Reading> enumerate_substitutions(const SubstitutionTable& table)
{
    std::vector<Reading> readings{{}};
    for (const auto& [letter, subs] : table) {
        std::vector<Reading> next;
        for (const char32_t sub : subs) {
            for (const Reading& reading : readings) {
                const auto taken = std::find_if(reading.begin(), reading.end(),
                                                [sub](const Substitution& s) { return s.subbed == sub; });
                next.push_back(reading);
                if (taken == reading.end()) {
                    next.back().push_back({sub, letter});
                } else {
                    // The look-alike already stands for another letter: keep that reading, and
                    // add one where it stands for this letter instead.
                    Reading alternative = reading;
                    alternative.erase(alternative.begin() + (taken - reading.begin()));
                    alternative.push_back({sub, letter});
                    next.push_back(alternative);
                }
            }
        }
        // The first of equal readings stays, in place.
        std::unordered_set<Reading, ReadingHash> seen(2 * next.size());
        readings.clear();
        for (const Reading& reading : next)
            if (seen.insert(reading).second)
                readings.push_back(reading);
    }
    return readings;
}

std::vector<Match> l33t_match(TextView password, const MatchContext& context)
{
    const SubstitutionTable table = relevant_substitutions(password);
    if (table.empty())
        return {};
    const auto readings = enumerate_substitutions(table);
    const Text lower = lowercase(password);
    if (lower.size() == password.size()) {
        L33tWalk walk(password, lower, table, readings);
        walk.run(context.builtin);
        walk.run(context.user_inputs);
        return walk.take();
    }
    std::vector<Match> matches;
    for (const auto& reading : readings)
        l33t_words_by_reading(password, reading, context, matches);
    sort_by_position(matches);
    return matches;
}

}  // namespace tarnwick::strength
