// The estimator against zxcvbn 4.4.2 itself (npm, under Node): a few thousand passwords made here
// from the common lists, keyboard walks, dates, look-alike spellings, repeats, sequences, random
// and non-ASCII text go through both, and score, guesses and feedback must agree. The package is
// installed into the build folder on first use, at its pinned version.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "strength/builtin_data.hpp"
#include "strength/strength.hpp"
#include "support/npm_package.hpp"
#include "support/process.hpp"
#include "util/utf8.hpp"

namespace tarnwick::strength {
namespace {

namespace fs = std::filesystem;

// The figures in known_disagreements hold for this version, so a change here means checking that
// table again.
constexpr std::string_view oracle_version = "4.4.2";

// Reads lines "<password hex> <user word hex or ->", answers one JSON object a line; the first
// line is the reference year zxcvbn uses (the local year of now).
constexpr std::string_view node_script = R"js(
const zxcvbn = require(process.argv[1]);
const text = (hex) => Buffer.from(hex, 'hex').toString('utf8');
const out = [String(new Date().getFullYear())];
for (const line of require('fs').readFileSync(0, 'latin1').split('\n')) {
  if (line === '') continue;
  const [password, word] = line.split(' ');
  const r = zxcvbn(text(password), word === '-' ? [] : [text(word)]);
  out.push(JSON.stringify({score: r.score, guesses: r.guesses, guesses_log10: r.guesses_log10,
                           warning: r.feedback.warning, suggestions: r.feedback.suggestions}));
}
process.stdout.write(out.join('\n') + '\n');
)js";

struct Case {
    // UTF-8 bytes, which may include spaces and line breaks; they travel to Node as hex.
    std::string password;
    std::string user_word;  // "" for none
};

// Two lower-case digits a byte, so that a space, a line break or a non-ASCII character cannot
// upset the line format of the script: "a\n" becomes "610a". The loop variable is an unsigned char
// because a byte such as 0xC3 could otherwise be negative and print with a minus sign.
std::string hex_of(std::string_view text)
{
    std::string hex;
    for (const unsigned char c : text)
        hex += fmt::format("{:02x}", c);
    return hex.empty() ? "" : hex;
}

fs::path oracle_module()
{
    return testing::npm_package("zxcvbn", oracle_version);
}

struct Oracle {
    int reference_year = 0;
    // In the order of the cases asked: answers[k] belongs to cases[k].
    std::vector<nlohmann::json> answers;
};

// Sends all the cases through a single Node process, one line for each on its standard input,
// since starting Node for every password would be far too slow. Callers must compare the number of
// answers with the number of cases before they index into them.
Oracle ask_node(const std::vector<Case>& cases)
{
    // With "-e" there is no script file among Node's arguments, so this path arrives as
    // process.argv[1], where the script looks for it.
    const fs::path module = oracle_module();
    // The line for an empty password without a user word is " -". Thanks to the space it is not an
    // empty line, so the script answers it instead of skipping it, and the answers stay in step
    // with the cases.
    std::string input;
    for (const Case& c : cases)
        input += fmt::format("{} {}\n", hex_of(c.password), c.user_word.empty() ? "-" : hex_of(c.user_word));
    // Node reads an empty hex field as an empty password.
    const auto result = kdbxmill::testing::run_process({"node", "-e", std::string(node_script), module.string()}, input);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // the function goes on; the callers' check of the answer count then ends the test.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    Oracle oracle;
    std::istringstream lines(result.out);
    std::string line;
    // The year line has to be taken off first, as it is no JSON object. If Node printed nothing,
    // the line stays empty and the year becomes 0.
    std::getline(lines, line);
    oracle.reference_year = std::atoi(line.c_str());
    while (std::getline(lines, line))
        oracle.answers.push_back(nlohmann::json::parse(line));
    return oracle;
}

// ---- the passwords ----

const std::vector<std::string>& words_of(Dictionary dictionary)
{
    // Each list is split once and kept. A std::map does not move its elements when others are
    // added, so the references returned stay valid; callers rely on this when they hold two lists
    // at once.
    static std::map<Dictionary, std::vector<std::string>> cache;
    if (const auto found = cache.find(dictionary); found != cache.end())
        return found->second;
    // The search result is dereferenced directly, so the dictionary asked for must have an entry
    // in ranked_lists.
    const auto& list = *std::find_if(ranked_lists.begin(), ranked_lists.end(),
                                     [&](const RankedList& l) { return l.dictionary == dictionary; });
    std::vector<std::string> words;
    std::string_view rest = list.words;
    while (!rest.empty()) {
        // The last word has no comma after it: find() then gives npos, and both calls of min() cut
        // that down to what is left. With "the,of", the first round takes 3 characters and removes
        // 4, the second takes "of" and removes 2, which ends the loop.
        const std::size_t comma = std::min(rest.find(','), rest.size());
        words.emplace_back(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return cache[dictionary] = std::move(words);
}

// Collects the test passwords, drawing its choices from one generator with a fixed seed. All
// methods share that generator, so adding or removing a single draw, or calling the methods in
// another order, changes the random passwords that come after it.
class Maker {
public:
    std::vector<Case> cases;

    void add(std::string password, std::string user_word = {}) { cases.push_back({std::move(password), std::move(user_word)}); }

    // A number from 0 to n - 1. n must be at least 1, as n - 1 would wrap round for 0. below(2)
    // serves as a coin toss, and below(3) == 0 holds one time in three.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    template <class T>
    const T& pick(const std::vector<T>& from) { return from[below(from.size())]; }

    void common_lists()
    {
        for (const Dictionary d : {Dictionary::Passwords, Dictionary::EnglishWikipedia, Dictionary::FemaleNames,
                                   Dictionary::Surnames, Dictionary::UsTvAndFilm, Dictionary::MaleNames}) {
            const auto& words = words_of(d);
            // The head of each list goes in unchanged, because low ranks give the smallest guess
            // counts; the loop below then draws from the whole list.
            for (std::size_t k = 0; k < 30; ++k)
                add(words[k]);
            for (std::size_t k = 0; k < 120; ++k) {
                std::string word = pick(words);
                // One draw in five leaves the word as it is; the others give a capital first
                // letter, all capitals, the word backwards, or a number from 0 to 999 at its end.
                // These exercise the upper-case and reversed-word rules of the estimators.
                switch (below(5)) {
                case 0: break;
                case 1: word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0]))); break;
                case 2: std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); }); break;
                case 3: std::reverse(word.begin(), word.end()); break;
                case 4: word += std::to_string(below(1000)); break;
                }
                add(word);
            }
        }
        const auto& english = words_of(Dictionary::EnglishWikipedia);
        const auto& names = words_of(Dictionary::FemaleNames);
        // Two or three words run together, so the estimators have to agree on the best way to cut
        // a password into matches and not just on single words.
        for (std::size_t k = 0; k < 150; ++k)
            add(pick(english) + pick(english) + (below(2) ? pick(english) : ""));
        for (std::size_t k = 0; k < 50; ++k)
            add(pick(names) + std::to_string(1940 + below(90)));
    }

    void look_alikes()
    {
        // Some characters stand under two letters, "1" under "i" and "l", "7" under "l" and "t",
        // so many of these passwords have more than one reading.
        const std::vector<std::pair<char, std::string>> table = {
            {'a', "4@"}, {'b', "8"}, {'c', "({[<"}, {'e', "3"}, {'g', "69"}, {'i', "1!|"},
            {'l', "1|7"}, {'o', "0"}, {'s', "$5"}, {'t', "+7"}, {'x', "%"}, {'z', "2"},
        };
        const auto& passwords = words_of(Dictionary::Passwords);
        const auto& english = words_of(Dictionary::EnglishWikipedia);
        for (std::size_t k = 0; k < 300; ++k) {
            std::string word = below(2) ? pick(passwords) : pick(english);
            if (below(3) == 0)
                word += pick(english);
            // Each letter is drawn for by itself and replaced two times out of three, so a word
            // can mix both forms: "password" may become "p4s$word". The replacements are digits
            // and signs, which match no letter further down the table, so a character is changed
            // at most once.
            for (char& c : word)
                for (const auto& [letter, subs] : table)
                    if (c == letter && below(3) > 0)
                        c = subs[below(subs.size())];
            if (below(4) == 0)
                word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            add(word);
        }
    }

    void keyboard_walks()
    {
        for (const KeyboardGraph& graph : keyboard_graphs) {
            for (std::size_t k = 0; k < 60; ++k) {
                // The walk may start on any entry of the graph and moves from key to key until it
                // has 3 to 14 characters.
                const GraphKey* key = &graph.keys[below(graph.keys.size())];
                std::string walk(1, key->key);
                const std::size_t length = 3 + below(12);
                // The direction is an index into the neighbour slots and is kept from key to key,
                // which makes a straight run; drawing it afresh, about one step in four, makes the
                // turns. An index drawn for one key is used on the next, so the keys of a graph
                // need equal slot counts.
                std::size_t direction = below(key->slot_count);
                while (walk.size() < length) {
                    if (below(4) == 0)
                        direction = below(key->slot_count);
                    const char* slot = key->neighbours[direction];
                    // An empty slot means there is no key on that side, as at the edge of the
                    // keyboard. A new direction is drawn and nothing is added, so the walk still
                    // reaches its full length.
                    if (slot[0] == '\0') {
                        direction = below(key->slot_count);
                        continue;
                    }
                    // Where a slot holds two characters, the second is taken one time in five,
                    // which brings shifted keys into the walk. A slot with one character gives
                    // that one, without a draw.
                    const char next = slot[std::strlen(slot) > 1 && below(5) == 0 ? 1 : 0];
                    walk += next;
                    // The entry is looked up by the very character just added, shifted or not, and
                    // the result is dereferenced, so every character in a slot needs an entry of
                    // its own in the graph.
                    key = &*std::find_if(graph.keys.begin(), graph.keys.end(), [next](const GraphKey& g) { return g.key == next; });
                }
                add(walk);
            }
        }
        for (const char* row : {"qwertyuiop", "asdfghjkl", "zxcvbnm", "1qaz2wsx", "qazwsx", "!QAZ@WSX", "poiuytrewq",
                                "7894561230", "147258369", "aoeuidhtns", "QWERTY", "zxcvfr", "qwerasdf"})
            add(row);
    }

    void dates()
    {
        const std::vector<std::string> separators = {"", "/", "-", ".", "_", " ", "\\"};
        for (std::size_t k = 0; k < 250; ++k) {
            // Years run from 1900 to 2059, past both the recent-year range and the last year a
            // date may have. Days go up to 31 in any month, so a date like 31 February can come
            // up; both estimators must treat it alike.
            const int year = 1900 + static_cast<int>(below(160));
            const int month = 1 + static_cast<int>(below(12));
            const int day = 1 + static_cast<int>(below(31));
            const std::string sep = pick(separators);
            // Year, month and day are each written long or short by their own coin toss: 2005
            // becomes "2005" or "05", March "3" or "03". Without a separator this gives digit
            // strings of varying length that can be split in several ways.
            const std::string y = below(2) ? std::to_string(year) : fmt::format("{:02}", year % 100);
            const std::string m = below(2) ? std::to_string(month) : fmt::format("{:02}", month);
            const std::string d = below(2) ? std::to_string(day) : fmt::format("{:02}", day);
            std::string date;
            switch (below(3)) {
            case 0: date = d + sep + m + sep + y; break;
            case 1: date = m + sep + d + sep + y; break;
            case 2: date = y + sep + m + sep + d; break;
            }
            // One date in three follows a first name, so it does not begin at position 0 and has
            // to be found next to another match.
            if (below(3) == 0)
                date = pick(words_of(Dictionary::MaleNames)) + date;
            add(date);
        }
        // Crosses both ends of the recent-year range, 1900 and 2019, starting at 1890 and ending
        // at 2028.
        for (int year = 1890; year <= 2030; year += 3)
            add(std::to_string(year));
        for (const char* odd : {"0000", "1111", "123199", "311299", "20101", "1/1/1", "99999999", "2015_06_04"})
            add(odd);
    }

    void repeats_and_sequences()
    {
        // Few characters and pieces of one to four of them make it likely that a piece is itself a
        // repeat, such as "aa" or "abab". In those cases the choice of the shortest piece matters.
        const std::string pieces = "ab1!xZ.";
        for (std::size_t k = 0; k < 150; ++k) {
            std::string piece;
            const std::size_t length = 1 + below(4);
            for (std::size_t p = 0; p < length; ++p)
                piece += pieces[below(pieces.size())];
            std::string repeat;
            const std::size_t copies = 2 + below(5);
            for (std::size_t c = 0; c < copies; ++c)
                repeat += piece;
            // One in three is put between "x" and "9", so that the repeat starts inside the
            // password and leaves a character over at each end.
            add(below(3) == 0 ? "x" + repeat + "9" : repeat);
        }
        for (const char* fixed : {"aaa", "aaaaa", "aabaab", "aabaabaabaab", "abcabcabc", "passwordpassword",
                                  "a\na\na\n", "\n\n\n\n", "zzzzzzzzzzzzzzzzzzzz", "1212121212"})
            add(fixed);
        for (std::size_t k = 0; k < 150; ++k) {
            // Steps run from -5 to 5. The draw is turned into an int before 5 is taken off, as an
            // unsigned value could not go below nought. A step of 0 gives the same character over
            // and over, which is a repeat and not a sequence.
            const int step = static_cast<int>(below(11)) - 5;
            const char32_t starts[] = {U'a', U'A', U'0', U'm', U'\u03b1', U'\u0430', U'!'};
            char32_t c = starts[below(7)] + static_cast<char32_t>(below(6));
            std::string sequence;
            const std::size_t length = 2 + below(8);
            for (std::size_t p = 0; p < length; ++p, c += static_cast<char32_t>(step))
                kdbxmill::utf8_append(sequence, c);
            add(sequence);
        }
    }

    void random_strings()
    {
        const std::string printable = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                      "abcdefghijklmnopqrstuvwxyz{|}~";
        // Letters of several scripts, some in both cases, and two spaces outside ASCII. All of
        // them lie in the Basic Multilingual Plane, where a character is one UTF-16 unit, so both
        // sides count the same length; characters beyond it are left to known_disagreements.
        const std::vector<char32_t> non_ascii = {U'é', U'É', U'ü', U'ß', U'Σ', U'σ', U'ж', U'Ж', U'中', U'文',
                                                 U'\u00a0', U'\u3000', U'ø', U'Å', U'K', U'ǅ'};
        for (std::size_t k = 0; k < 600; ++k) {
            std::string text;
            // The first 520 have up to 30 characters; the last 80 may have up to 140, so some of
            // them go past the cut at 100 characters.
            const std::size_t length = 1 + below(k < 520 ? 30 : 140);
            for (std::size_t p = 0; p < length; ++p) {
                if (below(8) == 0)
                    kdbxmill::utf8_append(text, pick(non_ascii));
                else
                    text += printable[below(printable.size())];
            }
            add(text);
        }
        for (std::size_t k = 0; k < 100; ++k) {
            std::string text;
            // The limit is drawn again on each round, so the lengths vary, but a password has at
            // least 60 bytes. Long chains of words and numbers test the search over many
            // overlapping matches.
            while (text.size() < 60 + below(100))
                text += pick(words_of(Dictionary::EnglishWikipedia)) + (below(2) ? std::to_string(below(100)) : "");
            add(text);
        }
    }

    void user_words()
    {
        const auto& names = words_of(Dictionary::Surnames);
        for (std::size_t k = 0; k < 100; ++k) {
            // One name in three is invented and numbered, the rest are real surnames. A surname is
            // thus both a user word and a word of a built-in list, and the estimators must settle
            // on the same one.
            const std::string name = below(3) == 0 ? "Zyqvorth" + std::to_string(k) : pick(names);
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            switch (below(4)) {
            case 0: add(lower, name); break;
            case 1: add(name + "!", name); break;
            case 2: add(lower + std::to_string(below(100)), name); break;
            case 3: add(pick(names) + lower, name); break;
            }
        }
        // The password and the user word differ in the case of a non-ASCII letter, so they match
        // only if lower-casing reaches beyond ASCII.
        add("jos\u00e9", "Jos\u00c9");
        // Names that zxcvbn's dictionaries, being JavaScript objects, seem to hold (the ones it
        // gets wrong are among the known disagreements).
        for (const char* name : {"__proto__", "x__proto__y", "hasownproperty", "valueof", "tostring"})
            add(name);
        // Lower-casing "STRASSE" gives "strasse", not "straße", so this pair shows whether both
        // sides leave "ß" alone when they compare words.
        add("straße1", "STRASSE");
        add("correcthorse", "");
    }

private:
    // The seed is fixed so that a failure can be repeated. The engine's numbers are laid down by
    // the C++ standard, but those of uniform_int_distribution are not, so another standard library
    // may make other passwords.
    std::mt19937_64 random_{20251216};
};

// The first `limit` characters of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t limit)
{
    // utf8_decode() moves `at` past one character, so the cut falls between characters and not
    // inside a multi-byte one. A shorter text comes back whole.
    std::size_t at = 0;
    for (std::size_t count = 0; count < limit && at < text.size(); ++count)
        (void)kdbxmill::utf8_decode(text, at);
    return std::string(text.substr(0, at));
}

// zxcvbn writes its texts without the final full stop that ours have.
std::string with_full_stop(const std::string& text) { return text.empty() || text.back() == '.' ? text : text + "."; }

void expect_agreement(const Case& c, const Estimate& mine, const nlohmann::json& theirs)
{
    // The hex form is there for passwords with line breaks or unusual characters, which are hard
    // to tell apart in the quoted form.
    const std::string what = fmt::format("password {:?} (hex {}), user word {:?}", c.password, hex_of(c.password), c.user_word);
    EXPECT_EQ(mine.score, theirs["score"].get<int>()) << what;
    const double their_guesses = theirs["guesses"].get<double>();
    // Exact equality is asked for when both counts are whole and the oracle's is below 2^53, the
    // range in which a double holds every whole number. Larger or fractional counts may differ in
    // their last digits, so they are held to the logarithm check alone, whose 1e-6 allows about
    // two parts in a million.
    if (std::floor(their_guesses) == their_guesses && their_guesses < 0x1p53 && std::floor(mine.guesses) == mine.guesses) {
        EXPECT_EQ(mine.guesses, their_guesses) << what;
    }
    EXPECT_NEAR(mine.guesses_log10, theirs["guesses_log10"].get<double>(), 1e-6) << what;

    const std::string their_warning = theirs["warning"].get<std::string>();
    // No feedback and feedback without a warning both become "", which is what zxcvbn gives when
    // it has nothing to warn of.
    const std::string my_warning = mine.feedback && mine.feedback->warning ? std::string(text_of(*mine.feedback->warning)) : "";
    EXPECT_EQ(my_warning, with_full_stop(their_warning)) << what;
    std::vector<std::string> their_suggestions, my_suggestions;
    for (const auto& s : theirs["suggestions"])
        their_suggestions.push_back(with_full_stop(s.get<std::string>()));
    if (mine.feedback)
        for (const Suggestion s : mine.feedback->suggestions)
            my_suggestions.emplace_back(text_of(s));
    // The order of the suggestions has to agree too. An estimate without feedback leaves the list
    // empty and so must meet an empty list on the other side.
    EXPECT_EQ(my_suggestions, their_suggestions) << what;
}

Estimate estimate_case(const Case& c, int reference_year)
{
    // The array and the view in it refer to c and last for the whole call. An empty user word is
    // passed on as no words at all, not as a list with one empty word, just as the script passes
    // [] for "-".
    const std::string_view words[] = {c.user_word};
    return estimate(c.password, c.user_word.empty() ? std::span<const std::string_view>() : words, reference_year);
}

// Where ours answers otherwise, on purpose: the password, our guesses and score, zxcvbn's, and
// why. (Two more differences are handled in the comparison itself: Node is given only the first
// 100 characters, and zxcvbn's texts lack the final full stop that ours have.)
struct KnownDisagreement {
    // A row gives exact figures for both sides, so it also fails when the two begin to agree or
    // when zxcvbn's own answer changes.
    std::string_view password;
    double our_guesses;
    int our_score;
    double their_guesses;
    int their_score;
    std::string_view why;
};

// "constructor" has rank 13589, so it takes 13589 + 1 = 13590 guesses; backwards it takes 2 x
// 13589 + 1 = 27179. In "a\U0001F600b" the extra unit multiplies the brute-force count by ten,
// from 1001 to 10001, enough to lift zxcvbn's score from 0 to 1.
const std::vector<KnownDisagreement> known_disagreements = {
    {"", 0, 0, 1, 0, "the empty password takes no guess at all: its logarithm is minus infinity (null in the record)"},
    // zxcvbn counts UTF-16 code units, so a character outside the Basic Multilingual Plane is two
    // of them; ours counts characters, as its 100-character cut does.
    {"\U0001F600", 12, 0, 101, 0, "one character: 11 brute-force guesses (+1), where zxcvbn sees two (100 + 1)"},
    {"\U0001F600\U0001F600\U0001F600", 37, 0, 304, 0, "three copies of one character (12 x 3 + 1)"},
    {"a\U0001F600b", 1001, 0, 10001, 1, "three characters of brute force, where zxcvbn sees four"},
    // zxcvbn looks words up with JavaScript's "in", which also finds the properties every object
    // inherits: "constructor" is then a word of rank NaN in every list that lacks it, and the NaN
    // estimates that follow overwrite the real word's (rank 13589 in english_wikipedia).
    {"constructor", 13590, 1, 338400, 1, "a word by itself, once"},
    {"rotcurtsnoc", 27179, 1, 666800, 1, "the same word reversed (twice the guesses)"},
};

TEST(StrengthAgainstZxcvbn, KnownDisagreements)
{
    std::vector<Case> cases;
    for (const auto& known : known_disagreements)
        cases.push_back({std::string(known.password), ""});
    const Oracle oracle = ask_node(cases);
    // Guards the loop below, which reads answers[k] for every case; a failed Node run leaves too
    // few answers.
    ASSERT_EQ(oracle.answers.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& known = known_disagreements[k];
        const Estimate mine = estimate_case(cases[k], oracle.reference_year);
        EXPECT_EQ(mine.guesses, known.our_guesses) << known.why;
        EXPECT_EQ(oracle.answers[k]["guesses"].get<double>(), known.their_guesses) << known.why;
        EXPECT_EQ(mine.score, known.our_score) << known.why;
        EXPECT_EQ(oracle.answers[k]["score"].get<int>(), known.their_score) << known.why;
    }
}

// The data generated from python3-zxcvbn is zxcvbn 4.4.2's own: the six ranked lists word for
// word in order, and the four keyboard graphs slot for slot.
TEST(StrengthAgainstZxcvbn, BuiltInDataIsTheOraclesData)
{
    const fs::path module = oracle_module();
    // The script accepts a list either as one comma-separated string or as an array, and writes
    // everything as a single JSON object.
    const std::string script = R"js(
const f = require(process.argv[1] + '/lib/frequency_lists.js');
const a = require(process.argv[1] + '/lib/adjacency_graphs.js');
const lists = {};
for (const [name, words] of Object.entries(f)) lists[name] = typeof words === 'string' ? words.split(',') : words;
process.stdout.write(JSON.stringify({lists, graphs: a}));
)js";
    const auto result = kdbxmill::testing::run_process({"node", "-e", script, module.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto theirs = nlohmann::json::parse(result.out);

    const std::vector<std::pair<Dictionary, std::string>> lists = {
        {Dictionary::Passwords, "passwords"},     {Dictionary::EnglishWikipedia, "english_wikipedia"},
        {Dictionary::FemaleNames, "female_names"}, {Dictionary::Surnames, "surnames"},
        {Dictionary::UsTvAndFilm, "us_tv_and_film"}, {Dictionary::MaleNames, "male_names"},
    };
    // The counts are compared as well, so a list in the package that has no row here is noticed
    // instead of being passed over.
    EXPECT_EQ(theirs["lists"].size(), lists.size());
    for (const auto& [dictionary, name] : lists)
        EXPECT_EQ(words_of(dictionary), theirs["lists"][name].get<std::vector<std::string>>()) << name;

    const std::vector<std::pair<Keyboard, std::string>> graphs = {
        {Keyboard::Qwerty, "qwerty"}, {Keyboard::Dvorak, "dvorak"}, {Keyboard::Keypad, "keypad"},
        {Keyboard::MacKeypad, "mac_keypad"},
    };
    EXPECT_EQ(theirs["graphs"].size(), graphs.size());
    for (const auto& [keyboard, name] : graphs) {
        const auto& graph = *std::find_if(keyboard_graphs.begin(), keyboard_graphs.end(),
                                          [&](const KeyboardGraph& g) { return g.keyboard == keyboard; });
        // Rebuilds our graph in the package's own form: each character leads to an array of slots,
        // with null where there is no key. Comparing the whole objects finds keys that are lacking
        // or extra on either side, and neighbours in the wrong slot.
        nlohmann::json mine = nlohmann::json::object();
        for (const GraphKey& key : graph.keys) {
            auto& slots = mine[std::string(1, key.key)] = nlohmann::json::array();
            for (std::size_t slot = 0; slot < key.slot_count; ++slot)
                slots.push_back(key.neighbours[slot][0] == '\0' ? nlohmann::json(nullptr)
                                                                 : nlohmann::json(key.neighbours[slot]));
        }
        EXPECT_EQ(mine, theirs["graphs"][name]) << name;
    }
}

TEST(StrengthAgainstZxcvbn, GeneratedPasswordsAgree)
{
    // The calls share the generator, so their order is part of the test data.
    Maker maker;
    maker.common_lists();
    maker.look_alikes();
    maker.keyboard_walks();
    maker.dates();
    maker.repeats_and_sequences();
    maker.random_strings();
    maker.user_words();
    // With four keyboard graphs the methods above add 3076 cases, so taking out a block of a
    // hundred makes this fail.
    ASSERT_GE(maker.cases.size(), 3000u);

    // zxcvbn reads the whole password; ours stops after 100 characters, so Node gets those.
    std::vector<Case> asked = maker.cases;
    // Just the copy for Node is cut. Our estimator gets the uncut password from maker.cases, so
    // its own limit is tested by having to agree with an answer for the first 100 characters.
    for (Case& c : asked)
        c.password = first_characters(c.password, max_password_characters);
    const Oracle oracle = ask_node(asked);
    // Both lists are walked by the same index below, so a lost or extra line would compare every
    // later password with the wrong answer.
    ASSERT_EQ(oracle.answers.size(), maker.cases.size());
    for (std::size_t k = 0; k < maker.cases.size(); ++k)
        expect_agreement(maker.cases[k], estimate_case(maker.cases[k], oracle.reference_year), oracle.answers[k]);
}

}  // namespace
}  // namespace tarnwick::strength
