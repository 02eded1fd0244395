#!/usr/bin/env bash
# Builds Tarnwick and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=OFF
cmake --build build/release
if [ -x build/release/app/tarnwick ]; then
  exec build/release/app/tarnwick "$@"
fi
echo "The desktop program is not built yet: this built the KDBX library (kdbxmill), the core library (tarnwick_core) and their tests in build/release."
