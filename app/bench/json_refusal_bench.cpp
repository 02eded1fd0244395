// What reading a large argument text costs, well-formed and refused: each case in a child process
// of its own, with the CPU time and the peak memory of that process (the text itself included).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "json/json_reader.hpp"

namespace {

constexpr std::size_t text_size = std::size_t{64} << 20;

// One argument text and its expected outcome. The text is `before`, then `filler` repeated
// text_size times, then `after`; `taken` says whether read_json must accept it.
struct Case {
    std::string_view name;
    std::string_view before;
    char filler;
    std::string_view after;
    bool taken;
};

// Each refused text has its fault at the very end, so the reader has to go through all 64 MiB
// before it can refuse. The last two cases differ from the first two only by the number 1.5 ahead
// of the long text.
constexpr Case cases[] = {
    {"well-formed 64 MiB string", R"({"text": ")", 'x', R"("})", true},
    {"64 MiB string that never closes", R"({"text": ")", 'x', "", false},
    {"64 MiB string ending in a bad escape", R"({"text": ")", 'x', R"(\q"})", false},
    {"64 MiB string that never closes, after a fraction", R"({"n": 1.5, "text": ")", 'x', "", false},
    {"well-formed 64 MiB string after a fraction", R"({"n": 1.5, "text": ")", 'x', R"("})", true},
};

// Runs in the child, and its result becomes the exit status: 0 when the outcome is the expected
// one, 1 when a text is wrongly taken or wrongly refused.
int run(const Case& c)
{
    std::string text;
    // Reserving the full size keeps the appends from growing the buffer, which would hold an old
    // and a new copy at once and raise the peak memory being measured.
    text.reserve(c.before.size() + text_size + c.after.size());
    text.append(c.before);
    text.append(text_size, c.filler);
    text.append(c.after);
    const auto read = tarnwick::app::read_json(text);
    if (read.has_value() != c.taken) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(c.name.size()), c.name.data(),
                     read ? "taken" : read.error().text.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main()
{
    std::printf("%-52s %10s %12s\n", "case", "CPU s", "peak MiB");
    for (const Case& c : cases) {
        const pid_t child = fork();
        if (child < 0)
            return 1;
        // The child leaves with _exit, which does not flush stdio: a table line still waiting in
        // the buffer copied by fork would otherwise be printed twice.
        if (child == 0)
            _exit(run(c));
        int status = 0;
        rusage usage{};
        // wait4 reports the usage of this one child, so no case adds to the figures of the next. A
        // child killed by a signal or with a nonzero status ends the whole run.
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // Linux gives ru_maxrss in KiB, so 65,536 prints as 64.0 MiB. The name is printed with an
        // explicit length because a string_view need not end in a null.
        std::printf("%-52.*s %10.3f %12.1f\n", static_cast<int>(c.name.size()), c.name.data(), cpu,
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    return 0;
}
