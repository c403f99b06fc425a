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
# One compile job a core, and no more than one a 4 GiB of the memory:
# the larger units (64 files a unit) take up to about 3.7 GiB each.
jobs="$(nproc)"
mem_kib="$(awk '/^MemTotal:/ {print $2}' /proc/meminfo 2>/dev/null || true)"
if [ -n "$mem_kib" ]; then
  mem_jobs=$(( mem_kib / (4 * 1024 * 1024) ))
  [ "$mem_jobs" -ge 1 ] || mem_jobs=1
  [ "$mem_jobs" -ge "$jobs" ] || jobs=$mem_jobs
fi
# Headless Vulkan (lavapipe): Mesa's device-select layer stays out of the tests.
# The driver's suppressed leaks are not listed at exit, so that a program the
# tests start keeps its standard error to its own lines.
export NODEVICE_SELECT=1 KVQ_TEST_TIME_SCALE=4
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/.ci/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The end-to-end program's whole run is the longest test (nine minutes under
# the sanitizers on two cores) and uses about one core: it starts as soon as
# that program and the programs it starts are built, beside the rest of the
# build (niced, so the run keeps its core), rather than after it with a core
# idle for most of its length. Its report follows the others'.
e2e=open_driftmoor_e2e_tests
cmake --build build-asan -j "$jobs" --target "$e2e"
e2e_log="$(mktemp)"
ctest --test-dir build-asan --output-on-failure -R "^$e2e\.whole\$" > "$e2e_log" 2>&1 &
e2e_pid=$!
trap 'kill "$e2e_pid" 2>/dev/null || true; rm -f "$e2e_log"' EXIT
status=0
nice -n 10 cmake --build build-asan -j "$jobs" || status=$?
if [ "$status" -eq 0 ]; then
  ctest --test-dir build-asan --output-on-failure -LE single -E "^$e2e\.whole\$" -j "$(nproc)" || status=$?
else
  kill "$e2e_pid" 2>/dev/null || true
fi
e2e_status=0
wait "$e2e_pid" || e2e_status=$?
trap - EXIT
echo "---- $e2e.whole"
cat "$e2e_log"
rm -f "$e2e_log"
[ "$status" -ne 0 ] || status=$e2e_status
exit "$status"
