#!/bin/bash
# Builds Release and ASan+UBSan and runs every test on both.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs"
(cd build/release && ctest -j"$jobs" --output-on-failure)
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTLE_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest -j"$jobs" --output-on-failure)
