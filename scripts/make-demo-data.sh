#!/bin/sh
# Writes the synthetic demo data tree into DIR: scripts/make-demo-data.sh DIR
# with a player profile in DIR/SaveData (0DEMO.sav and player.lst; start with
# KVQ5_SAVE_DIR=DIR/SaveData to use it).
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
cmake --build "$build" -j3 --target make-demo-data open-driftmoor >/dev/null
"$build/kvq-testkit/make-demo-data" "$1"
# One recorded race's re-simulation package (--resim DIR/demo.resim.json);
# the run's log and saves go to a folder thrown away after it.
save=$(mktemp -d)
KVQ5_GAME_PATH="$1" KVQ5_SAVE_DIR="$save" KVQ_NO_LOG_FILE=1 KVQ_NO_FOCUS=1 SDL_VIDEODRIVER=dummy \
  "$build/open-driftmoor/open-driftmoor" --autotest 20 --resim-package "$1/demo.resim.json" alps abc >/dev/null 2>&1 ||
  echo "no re-simulation package recorded (the program's run failed)" >&2
# Its replay goes into the profile's folder, so the replay list has one.
for f in replay.prpl replay.rpl; do
  if [ -f "$save/$f" ]; then cp "$save/$f" "$1/SaveData/$f"; fi
done
rm -rf "$save"
