#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), builds the
# program and starts it with the given arguments. KVQ5_GAME_PATH, when set,
# names the folder that holds the title's GameData and FEData.
set -euo pipefail
cd "$(dirname "$0")/.."

# The package list is the one CI installs.
eval "$(sed -n '/^packages=(/,/)/p' .ci/run)"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target open-driftmoor
exec build/open-driftmoor/open-driftmoor "$@"
