#!/usr/bin/env bash
# Builds everything (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test;
# the tests labelled tsan also run in a ThreadSanitizer build of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build_dir=${BUILD_DIR:-build/test}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_SANITIZE=ON
cmake --build "$build_dir"
# The fuzz targets are built (not run) so that they keep compiling.
if command -v clang++-19 >/dev/null; then
  CC=clang-19 CXX=clang++-19 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNWICK_FUZZ=ON -DTARNWICK_BENCH=OFF -DTARNWICK_TESTS=OFF >/dev/null
  cmake --build build/fuzz
fi
# The runtime's threads under ThreadSanitizer: only the programs labelled tsan are built there.
tsan_dir=${TSAN_BUILD_DIR:-build/tsan}
cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TSAN=ON \
  -DTARNWICK_BENCH=OFF >/dev/null
cmake --build "$tsan_dir" --target tsan_tests
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$tsan_dir" --output-on-failure -j "$(nproc)" -L tsan
