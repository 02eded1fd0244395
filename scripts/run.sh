#!/usr/bin/env bash
# Builds Tarnwick and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: Tarnwick needs an X11 or Wayland session (DISPLAY or WAYLAND_DISPLAY)" >&2
  exit 1
fi
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=OFF
cmake --build build/release --target tarnwick
exec build/release/app/tarnwick "$@"
