/*
 * Tests how the system password prompt runs polkit's programs and what it makes of their endings.
 * confirm starts pkcheck for the running process and turns its exit status or signal into success
 * or an UnlockError; unavailable asks pkaction whether the unlock action is known. Shell scripts
 * in a temporary folder take the place of both. process_start_time supplies the part of the
 * subject that tells this process from a later one with the same pid.
 */
#include "unlock/polkit_prompt.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tarnwick::app {
namespace {

using tarnwick::testing::read_text;

// Stand-in polkit programs in the test's own folder: each notes its arguments and one line per
// run, then ends as the test wrote.
struct StandInPolkit {
    void write(const std::string& name, const std::string& ending)
    {
        const std::filesystem::path program = dir.path() / name;
        // The arguments file is written anew by each run, one argument per line, while the runs
        // file grows by a line. The unnamed stream is closed at the end of this statement, so the
        // script is complete and no longer open for writing when it is started.
        std::ofstream(program) << fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{0}/{1}.args'\necho run >> '{0}/{1}.runs'\n{2}\n",
                                              dir.path().string(), name, ending);
        // Without the execute bit the script could not be started and would look like a missing
        // program.
        chmod(program.c_str(), 0755);
    }
    // Gives the paths whether or not the scripts exist; a program the test never wrote is thus a
    // missing one.
    PolkitPrograms programs() const { return {.pkaction = dir.path() / "pkaction", .pkcheck = dir.path() / "pkcheck"}; }
    int runs(const std::string& name) const
    {
        std::istringstream lines(read_text(dir.path() / (name + ".runs")));
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            ++count;
        return count;
    }
    std::string arguments(const std::string& name) const { return read_text(dir.path() / (name + ".args")); }

    tarnwick::testing::TempDir dir;
};

TEST(ProcessStartTime, IsTheTwentySecondFieldCountedAfterTheLastParenthesis)
{
    // The state letter is field 3, so the number n stands in field n + 3: 18 is field 21 and
    // 987654 is field 22.
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21";
    struct Case {
        std::string stat;
        std::optional<std::uint64_t> start;
    };
    // A process name may hold spaces and parentheses, so fields can be counted only from the last
    // closing one. A plus sign is accepted; a minus, a letter among the digits, a number too large
    // for 64 bits, too few fields or no parenthesis at all give no start time.
    const Case cases[] = {
        {"42 (tarnwick)" + tail, 987654},
        {"42 (odd) name) x)" + tail, 987654},
        {"42 (a) (b)" + tail, 987654},
        {"42 (tarnwick) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 +77 20", 77},
        {"42 (tarnwick) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -77 20", std::nullopt},
        {"42 (tarnwick) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 7x7 20", std::nullopt},
        {"42 (tarnwick) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 99999999999999999999 20", std::nullopt},
        {"42 (tarnwick) S 1 2 3", std::nullopt},
        {"42 tarnwick S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 5 20", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(process_start_time(c.stat), c.start) << c.stat;
}

TEST(PolkitPrompt, PkcheckIsAskedAboutThisProcessWithUserInteraction)
{
    StandInPolkit polkit;
    polkit.write("pkcheck", "exit 0");
    PolkitPrompt prompt(polkit.programs());
    ASSERT_TRUE(prompt.confirm().has_value());
    // The test reads its own stat line and builds pid, start time and user id from it, to compare
    // with what the prompt passed on.
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const std::string subject = fmt::format("{},{},{}", getpid(), *process_start_time(line), getuid());
    EXPECT_EQ(polkit.arguments("pkcheck"),
              fmt::format("--action-id\norg.tarnwick.Tarnwick.unlock\n--process\n{}\n--allow-user-interaction\n", subject));
}

TEST(PolkitPrompt, EveryEndOfPkcheckHasItsAnswer)
{
    struct Case {
        std::string ending;
        std::optional<UnlockError::Kind> kind;
        std::string text;
    };
    // The shell replaces $$ with its own pid, so the last two scripts kill themselves and leave no
    // exit code to report. Status 127 is treated like any other unknown code; it is not taken for
    // a missing pkcheck.
    const Case cases[] = {
        {"exit 0", std::nullopt, ""},
        {"exit 1", UnlockError::Kind::Failed, "the system did not allow the unlock"},
        {"exit 2", UnlockError::Kind::Unavailable, "no polkit authentication agent is running to ask for the system password"},
        {"exit 3", UnlockError::Kind::Cancelled, "cancelled"},
        {"exit 4", UnlockError::Kind::Failed, "polkit failed (4)"},
        {"exit 127", UnlockError::Kind::Failed, "polkit failed (127)"},
        {"kill -KILL $$", UnlockError::Kind::Failed, "polkit was stopped"},
        {"kill -TERM $$", UnlockError::Kind::Failed, "polkit was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        StandInPolkit polkit;
        polkit.write("pkcheck", c.ending);
        PolkitPrompt prompt(polkit.programs());
        const UnlockResult answer = prompt.confirm();
        // Has to end the test on a mismatch, since an answer that succeeded has no error to read
        // below.
        ASSERT_EQ(answer.has_value(), !c.kind.has_value());
        if (c.kind) {
            EXPECT_EQ(answer.error().kind, *c.kind);
            EXPECT_EQ(answer.error().message(), c.text);
        }
    }
}

TEST(PolkitPrompt, AMissingPkcheckIsPolkitNotInstalled)
{
    StandInPolkit polkit;
    // No script was written, so the start itself fails; that makes the prompt Unavailable, not
    // Failed.
    PolkitPrompt prompt(polkit.programs());
    const UnlockResult answer = prompt.confirm();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, UnlockError::Kind::Unavailable);
    EXPECT_EQ(answer.error().message(), "polkit is not installed");
}

TEST(PolkitPrompt, PkactionIsProbedOnceForTheAction)
{
    const std::string not_installed = "the system password prompt is not installed; it comes with the deb and rpm packages";
    struct Case {
        std::optional<std::string> ending;  // none: no pkaction at all
        std::optional<std::string> reason;
    };
    // Just a plain exit 0 counts as usable. Any other ending, and a pkaction that is not there,
    // give the same text.
    const Case cases[] = {
        {"exit 0", std::nullopt},
        {"exit 1", not_installed},
        {"kill -KILL $$", not_installed},
        {std::nullopt, not_installed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending.value_or("missing"));
        StandInPolkit polkit;
        if (c.ending)
            polkit.write("pkaction", *c.ending);
        PolkitPrompt prompt(polkit.programs());
        EXPECT_EQ(prompt.unavailable(), c.reason);
        // Asked a second time on purpose: the run count below must still be 1, so the first answer
        // has to be kept.
        EXPECT_EQ(prompt.unavailable(), c.reason);
        if (c.ending) {
            EXPECT_EQ(polkit.runs("pkaction"), 1);
            EXPECT_EQ(polkit.arguments("pkaction"), "--action-id\norg.tarnwick.Tarnwick.unlock\n");
        }
    }
}

TEST(PolkitPrompt, TheProgramsNeverSeeOurStandardStreams)
{
    StandInPolkit polkit;
    // The stand-in reads its input and fails unless it reads nothing.
    polkit.write("pkcheck", "read line && exit 9\n[ -t 1 ] && exit 8\nexit 0");
    // A line read from the input would end the script with 9, an output that is a terminal with 8;
    // confirm would report either as a failure.
    PolkitPrompt prompt(polkit.programs());
    EXPECT_TRUE(prompt.confirm().has_value());
}

}  // namespace
}  // namespace tarnwick::app
