#pragma once
// Large gzip members cheap to build, for tests of the inflation limit and of hostile documents:
// a long run of one byte costs one compressed chunk, repeated.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kdbxmill::testing {

// `text` written `repeat` times over.
struct GzipRun {
    std::string text;
    std::size_t repeat = 1;
};

// A member that inflates to the runs one after another.
std::vector<std::uint8_t> gzip_of_runs(const std::vector<GzipRun>& runs);
// A member that inflates to n zero bytes.
std::vector<std::uint8_t> gzip_of_zeros(std::size_t n);

}  // namespace kdbxmill::testing
