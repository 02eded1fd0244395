#!/usr/bin/env bash
# Builds the libraries and their tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test; the tests labelled tsan also run in a ThreadSanitizer build of their own, which builds
# those programs and what they link, nothing else. The fuzz targets are linked in the test build
# with a driver that replays their corpora (label fuzz); the libFuzzer build of them is a
# developer's (README, Fuzzing). The benchmarks' sources are compiled, not linked, in the test build.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
trap 'echo "scripts/test.sh: $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s in all"' EXIT
bash scripts/setup.sh
# The layers first: a wrong include line fails in a second, before anything is built; then every
# command the page calls must have a row in the command table.
python3 scripts/check_layers.py
python3 scripts/check_page_commands.py
# Both builds compile each target's sources in batches of eight (TARNWICK_UNITY), in about a third
# of the time of a file at a time. -O1 -g1 in all three builds, as the sanitizers' own guides
# suggest: line tables are all their reports need, and full debug information and -O2 cost about
# 40 % more compile time.
flags="-O1 -g1 -DNDEBUG"
opt=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags")
# The sanitizers' test build compiles with clang 19, which compiles this code with them in about 0.7
# of g++ 12's time a unit (0.5-0.95 over a sample of seven); on two cores that is the difference
# between CI's run ending within its time or not. The ThreadSanitizer build, a fifth of the size,
# stays with g++.
build_dir=${BUILD_DIR:-build/test}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opt[@]}" -DTARNWICK_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DTARNWICK_UNITY=ON -DTARNWICK_BENCH=OFF -DTARNWICK_BENCH_CHECK=ON
cmake --build "$build_dir"
tsan_dir=${TSAN_BUILD_DIR:-build/tsan}
cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opt[@]}" -DTARNWICK_TSAN=ON \
  -DTARNWICK_UNITY=ON -DTARNWICK_BENCH=OFF >/dev/null
cmake --build "$tsan_dir" --target tsan_tests
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$tsan_dir" --output-on-failure -j "$(nproc)" -L tsan
