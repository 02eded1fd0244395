// Repeats: a piece written two or more times in a row ("aaa", "abcabc"), estimated as the piece's
// own guesses times the number of copies.

#include "strength/matching.hpp"
#include "strength/search.hpp"

namespace tarnwick::strength {
namespace {

bool is_line_terminator(char32_t c) { return c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029'; }

// A run of copies: it starts at `start`, each copy `piece` long.
struct Repeat {
    std::size_t start;
    std::size_t piece;
    std::size_t copies;
    std::size_t length() const { return piece * copies; }
};

bool same(TextView text, std::size_t a, std::size_t b, std::size_t length)
{
    return text.substr(a, length) == text.substr(b, length);
}

// The leftmost run of two or more copies at or after `from`, with the longest piece that repeats
// there (greedy) or the shortest (lazy), and as many copies as follow. A piece never holds a line
// break, as with a regular expression's ".".
std::optional<Repeat> find_repeat(TextView text, std::size_t from, bool greedy)
{
    for (std::size_t start = from; start < text.size(); ++start) {
        std::size_t line = 0;
        while (start + line < text.size() && !is_line_terminator(text[start + line]))
            ++line;
        for (std::size_t k = 1; k <= line / 2; ++k) {
            const std::size_t piece = greedy ? line / 2 + 1 - k : k;
            if (!same(text, start, start + piece, piece))
                continue;
            std::size_t copies = 2;
            while ((copies + 1) * piece <= line && same(text, start, start + copies * piece, piece))
                ++copies;
            return Repeat{start, piece, copies};
        }
    }
    return std::nullopt;
}

// The shortest piece whose copies make up the whole text.
std::size_t shortest_period(TextView text)
{
    for (std::size_t piece = 1; piece < text.size(); ++piece) {
        if (text.size() % piece != 0)
            continue;
        bool periodic = true;
        for (std::size_t at = piece; at < text.size() && periodic; at += piece)
            periodic = same(text, 0, at, piece);
        if (periodic)
            return piece;
    }
    return text.size();
}

}  // namespace

std::vector<Match> repeat_match(TextView password, const MatchContext& context)
{
    std::vector<Match> matches;
    std::size_t from = 0;
    while (from < password.size()) {
        const auto greedy = find_repeat(password, from, true);
        if (!greedy)
            break;
        const Repeat lazy = *find_repeat(password, from, false);
        // Greedy wins for "aabaab" (the piece "aab"), which may itself be a repeat of a shorter
        // piece; lazy wins for "aaaaa" (five copies of "a", where greedy sees two of "aa").
        const Repeat chosen = greedy->length() > lazy.length() ? *greedy : lazy;
        const TextView token = password.substr(chosen.start, chosen.length());
        const std::size_t piece = greedy->length() > lazy.length() ? shortest_period(token) : lazy.piece;

        const Text base(token.begin(), token.begin() + piece);
        const MatchSequence base_analysis =
            most_guessable_match_sequence(view(base), omnimatch(view(base), context), context.reference_year);

        Match match;
        match.pattern = Pattern::Repeat;
        match.i = chosen.start;
        match.j = chosen.start + chosen.length() - 1;
        match.base_length = piece;
        match.base_guesses = base_analysis.guesses;
        matches.push_back(std::move(match));
        from = chosen.start + chosen.length();
    }
    return matches;
}

}  // namespace tarnwick::strength
