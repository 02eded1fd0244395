#pragma once
// Every pass and slice of the matrix in order, the segments of each slice shared among threads.

#include "format/crypto/argon2/segment.hpp"

namespace kdbxmill::argon2 {

// Runs on the calling thread and `threads` - 1 helpers (fewer when the system refuses to start
// more: threads only save time).
void fill_matrix(const Matrix& matrix, unsigned threads);

}  // namespace kdbxmill::argon2
