// Runs a fuzz target once over every file of the folders (or files) it is given, in name order,
// the way libFuzzer replays a corpus: a target that aborts or trips a sanitizer on any input fails
// the run. The test build links this in place of libFuzzer's driver.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_under(const fs::path& root)
{
    std::vector<fs::path> found;
    if (fs::is_regular_file(root))
        found.push_back(root);
    std::error_code error;
    if (fs::is_directory(root, error))
        for (const auto& item : fs::recursive_directory_iterator(root, error))
            if (item.is_regular_file())
                found.push_back(item.path());
    std::sort(found.begin(), found.end());
    return found;
}

bool run_one(const fs::path& input)
{
    std::ifstream file(input, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", input.c_str());
        return false;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A copy of exactly the input's size, so that a read past its end is the sanitizer's to see.
    auto* data = new std::uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)];
    std::copy(bytes.begin(), bytes.end(), data);
    LLVMFuzzerTestOneInput(data, bytes.size());
    delete[] data;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i)
        for (const auto& input : inputs_under(argv[i])) {
            if (!run_one(input))
                return 1;
            ++count;
        }
    // An empty corpus would make this a test that cannot fail.
    if (count == 0) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }
    std::printf("%zu inputs replayed\n", count);
    return 0;
}
