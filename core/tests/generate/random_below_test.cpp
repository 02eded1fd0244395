#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "generate/random_below.hpp"

namespace tarnwick {
namespace {

using generate::random_below;

// Words a test names, then a failure once they run out.
class ListedWords final : public generate::WordSource {
public:
    explicit ListedWords(std::vector<std::uint32_t> words) : words_(std::move(words)) {}
    kdbxmill::Result<std::uint32_t, std::string> next_word() override
    {
        if (next_ == words_.size())
            return kdbxmill::fail(std::string("out of words"));
        return words_[next_++];
    }
    std::size_t taken() const { return next_; }

private:
    std::vector<std::uint32_t> words_;
    std::size_t next_ = 0;
};

constexpr std::uint32_t top = 0xFFFFFFFF;

TEST(RandomBelow, TurnsAwayWordsAboveTheLastWholeMultipleOfTheBound)
{
    struct Case {
        std::uint32_t n;
        std::vector<std::uint32_t> words;
        std::uint32_t expected;
    };
    const std::uint32_t limit_7776 = top - top % 7776;  // the first word turned away
    const std::vector<Case> cases = {
        {1, {top, 12345}, 0},
        {1, {0}, 0},
        {4, {top, top - 3, top - 4}, 3},  // even a power of two turns the top words away
        {7776, {limit_7776, limit_7776 - 1}, 7775},
        {7776, {7776 * 3 + 5}, 5},
        {3'000'000'000u, {3'000'000'000u, top, 2'999'999'999u}, 2'999'999'999u},
        {3'000'000'000u, {0}, 0},
        {top, {top, top - 1}, top - 1},
    };
    for (const Case& c : cases) {
        ListedWords words(c.words);
        auto drawn = random_below(c.n, words);
        ASSERT_TRUE(drawn.has_value()) << c.n << ": " << drawn.error().message();
        EXPECT_EQ(*drawn, c.expected) << c.n;
        EXPECT_EQ(words.taken(), c.words.size()) << c.n;
    }
}

TEST(RandomBelow, PassesTheSourcesFailureOn)
{
    ListedWords words({top});
    auto drawn = random_below(10, words);
    ASSERT_FALSE(drawn.has_value());
    EXPECT_EQ(drawn.error().message(), "random source: out of words");
}

TEST(RandomBelowDeathTest, ABoundOfZeroIsABug)
{
    ListedWords words({1});
    EXPECT_DEATH((void)random_below(0, words), "random_below: the bound must be at least 1");
}

TEST(RandomBelow, StaysBelowTheBoundFromTheSystemSource)
{
    for (int i = 0; i < 1000; ++i) {
        auto one = random_below(1);
        ASSERT_TRUE(one.has_value()) << one.error().message();
        EXPECT_EQ(*one, 0u);
        auto word = random_below(7776);
        ASSERT_TRUE(word.has_value()) << word.error().message();
        EXPECT_LT(*word, 7776u);
        auto via_seam = generate::system_randomness().below(10);
        ASSERT_TRUE(via_seam.has_value()) << via_seam.error().message();
        EXPECT_LT(*via_seam, 10u);
    }
}

// The chi-square statistic's value that a uniform source exceeds with probability about 1e-9
// (Wilson and Hilferty's approximation, z = 6), so only a real bias fails the test.
double chi_square_limit(double degrees)
{
    const double spread = 2.0 / (9.0 * degrees);
    return degrees * std::pow(1.0 - spread + 6.0 * std::sqrt(spread), 3.0);
}

// Draws from the system source with bound n, counts the results in `bins` equal ranges, and
// checks the counts against a uniform spread.
void expect_uniform(std::uint32_t n, std::uint32_t bins, std::size_t draws)
{
    SCOPED_TRACE(n);
    std::vector<std::size_t> counts(bins);
    const std::uint64_t width = n / bins;
    for (std::size_t i = 0; i < draws; ++i) {
        auto drawn = random_below(n);
        ASSERT_TRUE(drawn.has_value()) << drawn.error().message();
        ASSERT_LT(*drawn, n);
        ++counts[*drawn / width];
    }
    const double expected = static_cast<double>(draws) / bins;
    double chi_square = 0;
    for (const std::size_t count : counts) {
        const double off = static_cast<double>(count) - expected;
        chi_square += off * off / expected;
    }
    EXPECT_LT(chi_square, chi_square_limit(bins - 1.0));
    // With about 100 draws expected per value, a value never drawn is a bug, not chance.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0u), 0);
}

TEST(RandomBelow, IsUniformOverManyDraws)
{
    expect_uniform(2, 2, 200'000);
    expect_uniform(10, 10, 200'000);
    expect_uniform(94, 94, 200'000);
    expect_uniform(7776, 7776, 777'600);
    // Without the rejection the values below 2^32 − 3e9 would come twice as often as the rest.
    expect_uniform(3'000'000'000u, 3, 200'000);
}

}  // namespace
}  // namespace tarnwick
