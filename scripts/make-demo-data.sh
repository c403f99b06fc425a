#!/bin/sh
# Writes the synthetic demo data tree into DIR: scripts/make-demo-data.sh DIR
# It prints the track and car to race on it (track=NAME, car=NAME lines),
# and configures the build folder first when it is not configured yet.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KVQ_BUILD_DIR:-$here/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  # CMake needs the staged GPU layer (it does nothing once it is there).
  "$here/scripts/setup-gpu.sh" >&2
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$build" -j3 --target make-demo-data >/dev/null
exec "$build/kvq-testkit/make-demo-data" "$1"
