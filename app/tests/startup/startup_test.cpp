/*
 * Checks small decisions around startup and the prompt windows: where navigation may go, which
 * command lines select the relay, how large a prompt is, whose answer counts and which leftover
 * files are swept. Most tests hand plain inputs to one function and compare the result. The answer
 * test keeps state instead, a map of open prompts and a reply slot tied together by the question's
 * id, and the sweep works on real files in a temporary directory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "startup/navigation_guard.hpp"
#include "startup/process_entry.hpp"
#include "startup/setup_state.hpp"
#include "support/temp_dir.hpp"
#include "windows/prompt_windows.hpp"

namespace tarnwick::app {
namespace {

// Only the scheme decides, in upper or lower case; host, port and path may be anything. The
// application's name in an http host does not help, nor does the bare word without a colon.
TEST(NavigationGuard, OnlyTheApplicationsScheme)
{
    for (const char* allowed : {"tarnwick://localhost/index.html", "tarnwick://other:9/x?y#z", "TARNWICK://localhost/"})
        EXPECT_TRUE(allow_navigation(allowed)) << allowed;
    for (const char* refused : {"http://tarnwick.localhost/", "http://tarnwick.localhost:1420/", "https://example.org/",
                                "about:blank", "data:text/html,x", "file:///etc/passwd", "tarnwick", ""})
        EXPECT_FALSE(allow_navigation(refused)) << refused;
}

TEST(ProcessEntry, RelayArgumentMatchedByteForByte)
{
    const char* id = "keepassxc-browser@keepassxc.org";
    struct Case {
        std::vector<const char*> argv;
        bool relay;
    };
    // The argument may stand anywhere after the program's name, but argv[0] itself does not count.
    // One character missing, one too many or another case is no match, and bytes that are not
    // UTF-8 are simply no match either.
    const Case cases[] = {
        {{"tarnwick", id}, true},
        {{"tarnwick", "x", id}, true},
        {{id}, false},
        {{"tarnwick", "keepassxc-browser@keepassxc.or"}, false},
        {{"tarnwick", "keepassxc-browser@keepassxc.orgx"}, false},
        {{"tarnwick", "KeePassXC-browser@keepassxc.org"}, false},
        {{"tarnwick", "\xff\xfe", "--autostart"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selects_relay(static_cast<int>(c.argv.size()), c.argv.data()), c.relay);
}

TEST(PromptWindows, Sizes)
{
    using nlohmann::ordered_json;
    // Makes a list of n null values, as only the number of candidates matters for the size.
    auto candidates = [](int n) { return ordered_json{{"candidates", ordered_json::array_t(static_cast<std::size_t>(n))}}; };
    EXPECT_EQ(prompt_window_size(PromptKind::Ssh, ordered_json::object()), (PromptSize{560, 460}));
    EXPECT_EQ(prompt_window_size(PromptKind::Passkey, ordered_json::object()), (PromptSize{520, 336}));
    // Candidates that are not a list count as none.
    EXPECT_EQ(prompt_window_size(PromptKind::Passkey, ordered_json{{"candidates", "x"}}), (PromptSize{520, 336}));
    EXPECT_EQ(prompt_window_size(PromptKind::Passkey, candidates(0)), (PromptSize{520, 336}));
    EXPECT_EQ(prompt_window_size(PromptKind::Passkey, candidates(1)), (PromptSize{520, 372}));
    // Each candidate adds 36 to the height of 336: eight give 336 + 288 = 624. Nine would give
    // 660, so the height stops at 640.
    EXPECT_EQ(prompt_window_size(PromptKind::Passkey, candidates(8)), (PromptSize{520, 624}));
    EXPECT_EQ(prompt_window_size(PromptKind::Passkey, candidates(9)), (PromptSize{520, 640}));
}

TEST(PromptWindows, OneAnswerOnlyAndOnlyForTheSlotsId)
{
    Guarded<PromptMap> prompts;
    Guarded<std::optional<PromptReply>> slot;
    auto [sender, receiver] = runtime::oneshot<PromptAnswer>();
    slot.value = PromptReply{17, std::move(sender)};
    prompts.value["prompt-17"] = PendingPrompt{17, PromptKind::Ssh, {}, std::nullopt};

    // Id 18 does not match the slot's 17, so the answer is dropped and the slot stays filled for
    // the right one.
    answer_prompt(slot, 18, declined_answer(PromptKind::Ssh));
    EXPECT_TRUE(slot.value.has_value());
    auto taken = take_pending_prompt(prompts, "prompt-17");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->first, 17u);
    // Taking a prompt removes it, so a second answer from the same window finds nothing to act on.
    EXPECT_FALSE(take_pending_prompt(prompts, "prompt-17"));
    answer_prompt(slot, taken->first, declined_answer(taken->second));
    EXPECT_FALSE(slot.value.has_value());
    auto answer = receiver.blocking_recv();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(std::get<PromptAnswer::Ssh>(answer->value).allowed);
}

TEST(SetupState, SweepRemovesOnlyOldTemporaryFiles)
{
    tarnwick::testing::TempDir dir;
    const auto now = std::chrono::system_clock::now();
    auto make = [&](const std::string& name, std::chrono::seconds age) {
        const auto path = dir.path() / name;
        std::ofstream(path) << "x";
        // The age is taken off the file clock's own now, because file times may count from another
        // epoch than the system clock.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
        return path;
    };
    // An hour is old enough to go, while 3500 seconds is 100 short of it and stays.
    const auto old = make(".tmpAb12Cd", std::chrono::seconds(3600));
    const auto young = make(".tmpAb12Ce", std::chrono::seconds(3500));
    // This and the next file are two hours old, so only their names keep them: one has five
    // characters after .tmp where the swept one has six, the other has a hyphen among its six.
    const auto nine = make(".tmpAb12C", std::chrono::seconds(7200));
    const auto hyphen = make(".tmpAb-2Cd", std::chrono::seconds(7200));
    std::filesystem::create_directory(dir.path() / ".tmpDirect");
    sweep_stale_temp_files({dir.path()}, now);
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(young));
    EXPECT_TRUE(std::filesystem::exists(nine));
    EXPECT_TRUE(std::filesystem::exists(hyphen));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ".tmpDirect"));
}

}  // namespace
}  // namespace tarnwick::app
