#!/usr/bin/env bash
# Configure, build everything (benchmarks included) and run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-gpu.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
NODEVICE_SELECT=1 ctest --test-dir build --output-on-failure -j "$(nproc)"
