#pragma once
// Large gzip members of zeros, cheap to build, for tests of the inflation limit.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kdbxmill::testing {

// A member that inflates to n zero bytes.
std::vector<std::uint8_t> gzip_of_zeros(std::size_t n);

}  // namespace kdbxmill::testing
