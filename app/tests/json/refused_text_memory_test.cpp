// A text the reader refuses leaves no copy of what it held: the refusal names the byte where the
// text stopped being JSON, and nothing copies the broken token, a password perhaps, into a
// message of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/json_reader.hpp"
#include "support/memory_scan.hpp"

namespace tarnwick::app {
namespace {

struct Shape {
    std::string_view before;
    std::string_view after;
};

// A password in a string that never closes, breaks in an escape or in a control character, and
// the same after a number the one-pass reader leaves to the library.
constexpr Shape shapes[] = {
    {R"({"path": "/v.kdbx", "password": ")", ""},
    {R"({"password": ")", R"(\q"})"},
    {R"({"password": ")", "\x01\"}"},
    {R"({"n": 1.5, "password": ")", ""},
};

// In a child: refuses each text, then counts the passwords left in memory. 10: the scan does
// not see a password it holds; 30 + i: text i was taken; 20 + bits: copies outlived the texts.
int child_run()
{
    {
        const kdbxmill::SecretText held = testing::random_secret();
        if (testing::occurrences({testing::masked(held.bytes().span())}) == 0)
            return 10;
    }
    std::vector<std::string> needles;
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        const kdbxmill::SecretText secret = testing::random_secret();
        needles.push_back(testing::masked(secret.bytes().span()));
        kdbxmill::SecretBytes text = kdbxmill::SecretBytes::with_capacity(256);
        text.extend(shapes[i].before);
        text.extend(secret.view());
        text.extend(shapes[i].after);
        if (read_json(text.view()))
            return 30 + static_cast<int>(i);
    }
    int left = 0;
    for (std::size_t i = 0; i < needles.size(); ++i)
        if (testing::occurrences({needles[i]}) > 0)
            left |= 1 << i;
    return left == 0 ? 0 : 20 + left;
}

TEST(RefusedJsonText, LeavesNoCopyOfThePasswordItHeld)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(child_run());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: the scan sees nothing; 30 + i: text i was taken; "
                                         "20 + 1, 2, 4, 8: the password of that text outlived its refusal";
}

}  // namespace
}  // namespace tarnwick::app
