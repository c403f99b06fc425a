#!/usr/bin/env bash
# One command for a new player: builds what is missing, writes the synthetic
# demo data tree once into ${XDG_CACHE_HOME:-~/.cache}/open-driftmoor/demo
# (again whenever its generator changes) and starts the game on it in a
# window, with the given arguments. Without a display (neither DISPLAY nor
# WAYLAND_DISPLAY) it runs the demo race headless and prints its report.
# The demo's saves and log go to the tree's SaveData unless KVQ5_SAVE_DIR
# names another folder. A KVQ5_GAME_PATH of the player's is never written to
# (nor used: the demo runs on its own tree).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

cache="${XDG_CACHE_HOME:-$HOME/.cache}/open-driftmoor"
tree="$cache/demo"
stamp="$tree/.open-driftmoor-demo"

# Refuses a cache place that is (or holds, or lies inside) the title's data
# folder the player named.
if [ -n "${KVQ5_GAME_PATH:-}" ]; then
  game=$(realpath -m -- "$KVQ5_GAME_PATH")
  demo=$(realpath -m -- "$tree")
  case "$demo/" in "$game/"*) clash=1 ;; *) clash=0 ;; esac
  case "$game/" in "$demo/"*) clash=1 ;; esac
  if [ "$clash" = 1 ]; then
    echo "demo.sh: the demo tree's folder $demo overlaps KVQ5_GAME_PATH ($game); set XDG_CACHE_HOME to another folder" >&2
    exit 2
  fi
fi

scripts/ensure-build.sh open-driftmoor make-demo-data

# The tree is keyed on the generator's binary: a changed generator writes it anew.
key=$(sha256sum build/kvq-testkit/make-demo-data | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(sed -n 's/^generator=//p' "$stamp")" != "$key" ]; then
  if [ -e "$tree" ] && [ ! -f "$stamp" ]; then
    echo "demo.sh: $tree exists but is not a demo tree this script wrote; move it away first" >&2
    exit 2
  fi
  echo "demo.sh: writing the demo data tree into $tree" >&2
  mkdir -p "$cache"
  # Written beside its place and moved in whole, so an interrupted write
  # leaves no half tree behind.
  fresh=$(mktemp -d "$cache/demo.new.XXXXXX")
  chmod 755 "$fresh"
  trap 'rm -rf "$fresh"' EXIT
  KVQ_BUILD_DIR="$here/build" scripts/make-demo-data.sh "$fresh" > "$fresh/.names"
  { echo "generator=$key"; cat "$fresh/.names"; } > "$fresh/.stamp"
  rm -f "$fresh/.names"
  old=""
  if [ -e "$tree" ]; then
    old=$(mktemp -d "$cache/demo.old.XXXXXX")
    mv "$tree" "$old/"
  fi
  mv "$fresh/.stamp" "$fresh/.open-driftmoor-demo"
  mv "$fresh" "$tree"
  trap - EXIT
  [ -z "$old" ] || rm -rf "$old"
fi

track=$(sed -n 's/^track=//p' "$stamp" | head -n1)
car=$(sed -n 's/^car=//p' "$stamp" | head -n1)
export KVQ5_GAME_PATH="$tree"
export KVQ5_SAVE_DIR="${KVQ5_SAVE_DIR:-$tree/SaveData}"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/open-driftmoor/open-driftmoor "$@"
fi
echo "demo.sh: no display: the demo race runs headless (its report follows)" >&2
export SDL_VIDEODRIVER=dummy
export KVQ_AUTOPILOT="${KVQ_AUTOPILOT:-ai}"
exec build/open-driftmoor/open-driftmoor --autotest 600 --opponents 3 "$@" "${track:-alps}" "${car:-abc}"
