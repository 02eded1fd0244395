#!/usr/bin/env bash
# Builds everything (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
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
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
