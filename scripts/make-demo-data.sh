#!/bin/sh
# Writes the synthetic demo data tree into DIR: scripts/make-demo-data.sh DIR
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KVQ_BUILD_DIR:-$here/build}
cmake --build "$build" -j3 --target make-demo-data >/dev/null
exec "$build/kvq-testkit/make-demo-data" "$1"
