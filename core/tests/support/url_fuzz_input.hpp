#pragma once
// How the URL fuzz target reads its bytes, shared with the test that runs the target's corpus
// through Node: the first byte picks a base from a fixed list (or, for most values, none), the
// rest is the input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick::testing {

struct UrlFuzzInput {
    std::string_view input;
    std::optional<std::string_view> base;
};

inline constexpr std::array<std::string_view, 7> url_fuzz_bases = {
    "http://user:pw@example.org:8080/dir/sub/file.html?query#frag",
    "file:///C:/dir/file",
    "file://host/dir/file",
    "foo://h/a/b",
    "foo:/a/b",
    "mailto:a@b",
    "https://[::1]/",
};

inline UrlFuzzInput read_url_fuzz_input(std::span<const std::uint8_t> data)
{
    if (data.empty())
        return {};
    const std::size_t choice = data[0] % 16;
    const std::string_view input(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
    if (choice >= url_fuzz_bases.size())
        return {input, std::nullopt};
    return {input, url_fuzz_bases[choice]};
}

}  // namespace tarnwick::testing
