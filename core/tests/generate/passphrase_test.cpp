/*
 * Pins down passphrases together with the random draws behind them. Most tests script the answers
 * of the random source, so the exact text is known and the bounds asked for can be compared
 * afterwards. Tests on the system's source can only check properties, such as the word count and
 * membership in the list. Refusals, failing draws and the wiping of an unfinished result are
 * covered too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generate/passphrase.hpp"
#include "generate/word_list.hpp"
#include "support/scripted_randomness.hpp"

namespace tarnwick {
namespace {

using generate::generate_passphrase;
using generate::PassphraseRecipe;
using generate::word_list;
using testing::ScriptedRandomness;

// Lets a case name a word instead of its position. For a missing word the test is marked failed,
// but the function still returns the list's size, which is no valid index; ASSERT_NE cannot be
// used in a function that returns a value.
std::uint32_t index_of(std::string_view word)
{
    const auto list = word_list();
    const auto found = std::find(list.begin(), list.end(), word);
    EXPECT_NE(found, list.end()) << word;
    return static_cast<std::uint32_t>(found - list.begin());
}

PassphraseRecipe request_of(std::uint64_t words, std::string separator, bool capitalise = false, bool digit = false)
{
    PassphraseRecipe request;
    request.words = words;
    request.separator = std::move(separator);
    request.capitalise = capitalise;
    request.digit = digit;
    return request;
}

TEST(WordList, IsTheEffLargeWordlist)
{
    const auto list = word_list();
    // Must stop the test on a mismatch, since the fixed indexes below would read past the end of a
    // shorter list.
    ASSERT_EQ(list.size(), 7776u);
    EXPECT_EQ(list.front(), "abacus");
    EXPECT_EQ(list.back(), "zoom");
    EXPECT_EQ(list[1295], "copilot");
    EXPECT_EQ(list[6000], "skirmish");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string_view word = list[i];
        EXPECT_TRUE(word.size() >= 3 && word.size() <= 9) << word;
        EXPECT_EQ(word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string_view::npos) << word;
        // Strict order also rules out duplicates, which would make a word likelier than the
        // others.
        if (i > 0) {
            EXPECT_LT(list[i - 1], word);
        }
    }
    std::vector<std::string_view> hyphenated;
    std::copy_if(list.begin(), list.end(), std::back_inserter(hyphenated),
                 [](std::string_view word) { return word.find('-') != std::string_view::npos; });
    EXPECT_EQ(hyphenated, (std::vector<std::string_view>{"drop-down", "felt-tip", "t-shirt", "yo-yo"}));
}

TEST(GeneratePassphrase, DefaultsToSixPlainWordsJoinedByHyphens)
{
    const PassphraseRecipe request;
    EXPECT_EQ(request.words, 6u);
    EXPECT_EQ(request.separator, "-");
    EXPECT_FALSE(request.capitalise);
    EXPECT_FALSE(request.digit);
    // Takes both ends of the index range, so an index off by one would show.
    ScriptedRandomness randomness({0, 1, 2, 7773, 7774, 7775});
    auto passphrase = generate_passphrase(request, randomness);
    ASSERT_TRUE(passphrase.has_value()) << passphrase.error().message();
    EXPECT_EQ(passphrase->view(), "abacus-abdomen-abdominal-zoologist-zoology-zoom");
    // Six draws over the whole list and no more: without a digit, neither its place nor its value
    // is drawn.
    EXPECT_EQ(randomness.bounds(), std::vector<std::uint32_t>(6, 7776));
}

// One layout: the scripted answers in drawing order, the bound expected for each of them, and the
// resulting text.
struct ShapeCase {
    const char* name;
    PassphraseRecipe request;
    std::vector<std::optional<std::uint32_t>> answers;
    std::vector<std::uint32_t> bounds;
    std::string_view passphrase;
};

// The word indexes are drawn first, then the digit's word, then the digit as its word is written.
TEST(GeneratePassphrase, PlacesSeparatorsCapitalsAndTheDigit)
{
    // These words contain the default separator themselves, so capitals and digits must follow
    // whole words, not the parts between hyphens. With answers 1 and 0 after the three words, the
    // digit goes to word 1, the middle one, and is 0: "Zoom0".
    const std::uint32_t drop_down = index_of("drop-down"), t_shirt = index_of("t-shirt"), yo_yo = index_of("yo-yo");
    const std::vector<ShapeCase> cases = {
        {"capitalised, hyphenated words keep their inner letters", request_of(3, "-", true),
         {drop_down, 0, t_shirt}, {7776, 7776, 7776}, "Drop-down-Abacus-T-shirt"},
        {"digit after the first word", request_of(3, "-", false, true),
         {0, 7775, yo_yo, 0, 7}, {7776, 7776, 7776, 3, 10}, "abacus7-zoom-yo-yo"},
        {"digit after a middle word", request_of(3, ".", true, true),
         {0, 7775, yo_yo, 1, 0}, {7776, 7776, 7776, 3, 10}, "Abacus.Zoom0.Yo-yo"},
        {"digit after the last word", request_of(3, " ", false, true),
         {0, 7775, yo_yo, 2, 9}, {7776, 7776, 7776, 3, 10}, "abacus zoom yo-yo9"},
        {"one word with a digit, no separator", request_of(1, "-", false, true),
         {7775, 0, 5}, {7776, 1, 10}, "zoom5"},
        {"empty separator", request_of(2, ""), {0, 7775}, {7776, 7776}, "abacuszoom"},
        {"separator of four-byte characters", request_of(2, "\U0001D11E\U0001D11E"), {0, 7775}, {7776, 7776},
         "abacus\U0001D11E\U0001D11Ezoom"},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRandomness randomness(c.answers);
        auto passphrase = generate_passphrase(c.request, randomness);
        ASSERT_TRUE(passphrase.has_value()) << passphrase.error().message();
        EXPECT_EQ(passphrase->view(), c.passphrase);
        // Shows that the digit's word is drawn below the word count, even when that is 1, and the
        // digit below 10.
        EXPECT_EQ(randomness.bounds(), c.bounds);
        // Reserved exactly: words, separators and the digit.
        EXPECT_EQ(passphrase->bytes().capacity(), c.passphrase.size());
    }
}

TEST(GeneratePassphrase, RefusesBadRequestsBeforeDrawing)
{
    struct Case {
        PassphraseRecipe request;
        const char* message;
    };
    // With 21 words and a nine-character separator the word count is reported, so it is checked
    // first. The largest 64-bit count must appear unshortened in the message. Nine accented
    // letters take 18 bytes but are refused as nine characters.
    const std::vector<Case> cases = {
        {request_of(0, "-"), "a passphrase takes 1 to 20 words, not 0"},
        {request_of(21, "-"), "a passphrase takes 1 to 20 words, not 21"},
        {request_of(UINT64_MAX, "-"), "a passphrase takes 1 to 20 words, not 18446744073709551615"},
        {request_of(21, "123456789"), "a passphrase takes 1 to 20 words, not 21"},
        {request_of(6, "123456789"), "a separator is at most 8 characters"},
        {request_of(6, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"), "a separator is at most 8 characters"},
    };
    for (const Case& c : cases) {
        ScriptedRandomness randomness({});
        auto passphrase = generate_passphrase(c.request, randomness);
        ASSERT_FALSE(passphrase.has_value()) << c.message;
        EXPECT_EQ(passphrase.error().message(), c.message);
        EXPECT_TRUE(randomness.bounds().empty()) << c.message;
    }
}

// Characters are counted, not bytes: eight four-byte characters (32 bytes) are within the limit.
TEST(GeneratePassphrase, AcceptsTheLimitsOfWordsAndSeparator)
{
    const std::string clefs = "\U0001D11E\U0001D11E\U0001D11E\U0001D11E\U0001D11E\U0001D11E\U0001D11E\U0001D11E";
    ASSERT_EQ(clefs.size(), 32u);
    // The separator limits use two words, because a single word never has a separator written
    // after it.
    for (const PassphraseRecipe& request : {request_of(20, "-"), request_of(1, "-"), request_of(2, clefs),
                                          request_of(2, "12345678")}) {
        auto passphrase = generate_passphrase(request);
        ASSERT_TRUE(passphrase.has_value()) << passphrase.error().message();
    }
}

// Through the system's random source: the words come from the list, with the separator between.
TEST(GeneratePassphrase, JoinsWordsOfTheList)
{
    for (int round = 0; round < 100; ++round) {
        // No listed word contains '+', so splitting at it is unambiguous; a hyphen would also cut
        // "yo-yo" in two.
        auto passphrase = generate_passphrase(request_of(20, "+", true, true));
        ASSERT_TRUE(passphrase.has_value()) << passphrase.error().message();
        std::string_view rest = passphrase->view();
        int digits = 0;
        for (int i = 0; i < 20; ++i) {
            // No separator follows the last word: find gives npos, and the minimum turns that into
            // the rest of the text.
            const std::size_t end = std::min(rest.find('+'), rest.size());
            std::string word(rest.substr(0, end));
            if (!word.empty() && word.back() >= '0' && word.back() <= '9') {
                word.pop_back();
                ++digits;
            }
            ASSERT_FALSE(word.empty());
            EXPECT_TRUE(word[0] >= 'A' && word[0] <= 'Z') << word;
            word[0] = static_cast<char>(word[0] - 'A' + 'a');
            // The iterators come from separate calls, so word_list() has to refer to the same
            // storage each time.
            EXPECT_NE(std::find(word_list().begin(), word_list().end(), word), word_list().end()) << word;
            // Drops the word and its separator. After the last word end + 1 is one past the text,
            // and remove_prefix must not go beyond it.
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        EXPECT_TRUE(rest.empty());
        EXPECT_EQ(digits, 1) << passphrase->view();
    }
}

// A release observer sees every secret block as it goes back; the half-built passphrase must be
// among them, and zero.
struct ReleasedBlocks {
    // Static because the observer is a plain function without an object. The lists outlive a test,
    // so whoever uses them clears them first.
    static inline std::vector<std::size_t> wiped;
    static inline std::vector<std::size_t> unwiped;
    static void observe(const std::uint8_t* block, std::size_t capacity)
    {
        // The content is examined during the call, as the block is about to be released.
        const bool zero = std::all_of(block, block + capacity, [](std::uint8_t b) { return b == 0; });
        (zero ? wiped : unwiped).push_back(capacity);
    }
};

// The script gives words 0, 7775 and 0, puts the digit after word 1, and then fails the draw of
// the digit itself.
TEST(GeneratePassphrase, WipesAPassphraseAbandonedAtTheDigit)
{
    ReleasedBlocks::wiped.clear();
    ReleasedBlocks::unwiped.clear();
    kdbxmill::secret_testing::set_release_observer(ReleasedBlocks::observe);
    ScriptedRandomness randomness({0, 7775, 0, 1, std::nullopt});
    auto passphrase = generate_passphrase(request_of(3, "-", false, true), randomness);
    // Removed before the checks, so that blocks released later are not recorded.
    kdbxmill::secret_testing::set_release_observer(nullptr);
    ASSERT_FALSE(passphrase.has_value());
    EXPECT_EQ(passphrase.error().message(), "random source: scripted failure");
    EXPECT_TRUE(randomness.finished());
    // "abacus-zoom" was written when the digit's draw failed; its buffer held the whole result.
    EXPECT_EQ(ReleasedBlocks::wiped, std::vector<std::size_t>{std::string_view("abacus-zoom0-abacus").size()});
    // Together with the one wiped block of 19 bytes, this shows that no second buffer with part of
    // the words was released.
    EXPECT_TRUE(ReleasedBlocks::unwiped.empty());
}

// The default recipe wants six words, but the second draw fails. The error must come back at once,
// without a shorter passphrase or another attempt.
TEST(GeneratePassphrase, EndsAtAFailingWordDraw)
{
    ScriptedRandomness randomness({3, std::nullopt});
    auto passphrase = generate_passphrase(PassphraseRecipe{}, randomness);
    ASSERT_FALSE(passphrase.has_value());
    EXPECT_EQ(passphrase.error().message(), "random source: scripted failure");
    EXPECT_TRUE(randomness.finished());
}

}  // namespace
}  // namespace tarnwick
