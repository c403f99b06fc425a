#!/usr/bin/env bash
# Configure, build and run every test once, under AddressSanitizer and
# UndefinedBehaviorSanitizer (the fuzz corpora's replays included): each test
# program whole in one process, not each test in a process of its own (label
# "single"; a plain `ctest --test-dir build-asan` runs both). The test
# programs' child processes get four times their wall-clock limits there.
# Benchmarks and the program itself are built into build/ (scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-gpu.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVQ_SANITIZE=ON -DKVQ_BENCHMARKS=OFF
cmake --build build-asan -j "$(nproc)"
# Headless Vulkan (lavapipe): Mesa's device-select layer stays out of the tests.
# The driver's suppressed leaks are not listed at exit, so that a program the
# tests start keeps its standard error to its own lines.
NODEVICE_SELECT=1 KVQ_TEST_TIME_SCALE=4 \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/.ci/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -LE single -j "$(nproc)"
